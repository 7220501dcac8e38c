// The per-user setting "intern" read from the registry.
#include <gtest/gtest.h>

#include <functional>

#include "operator/SettingsWin32.h"
#include "operator/uStartup.h"
#include "tests/win32/ScratchKey.h"

namespace lumbra {

namespace {

struct SettingCase {
    const char* name;
    std::function<void(const ScratchKey&)> prepare;
    // Expected as a signed 32-bit number: the stored DWORD 0xFFFFFFFE reads as -2. A missing
    // value, text or a QWORD gives nullopt, even when it holds the access code.
    std::optional<int32_t> intern;
    // True only for the access code itself; one above it gives false.
    bool internalMode;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistrySetting : public ::testing::TestWithParam<SettingCase> {};

} // namespace

TEST_P(RegistrySetting, ReadsTheIntegerValueIntern) {
    const SettingCase& c = GetParam();
    ScratchKey key(L"Kest");
    // Filled before the settings object exists, so the result does not depend on whether the value
    // is read on construction or in intern().
    c.prepare(key);
    const RegistrySettings settings(key.root(), key.path());
    EXPECT_EQ(settings.intern(), c.intern);
    EXPECT_EQ(readInternalMode(settings), c.internalMode);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, RegistrySetting, ::testing::Values(
    SettingCase{"AccessCode",    [](const ScratchKey& k) { k.setDword(L"intern", LUMBRA_ACCESS_CODE); }, LUMBRA_ACCESS_CODE, true},
    SettingCase{"OtherNumber",   [](const ScratchKey& k) { k.setDword(L"intern", LUMBRA_ACCESS_CODE + 1); }, LUMBRA_ACCESS_CODE + 1, false},
    SettingCase{"Negative",      [](const ScratchKey& k) { k.setDword(L"intern", 0xFFFFFFFEu); }, -2, false},
    SettingCase{"TextValue",     [](const ScratchKey& k) { k.setText(L"intern", std::to_wstring(LUMBRA_ACCESS_CODE)); }, std::nullopt, false},
    SettingCase{"WideInteger",   [](const ScratchKey& k) { k.setQword(L"intern", LUMBRA_ACCESS_CODE); }, std::nullopt, false},
    SettingCase{"OtherName",     [](const ScratchKey& k) { k.setDword(L"internal", LUMBRA_ACCESS_CODE); }, std::nullopt, false},
    SettingCase{"MissingValue",  [](const ScratchKey&) {}, std::nullopt, false}),
    [](const auto& tested) { return std::string(tested.param.name); });
// clang-format on

TEST(RegistrySettingKey, MissingKeyIsNormalMode) {
    // Scratch keys end in "-" and a process id, so none of them can take this name.
    const RegistrySettings settings(HKEY_CURRENT_USER, L"Software\\LumbraTests\\NoSuchKey");
    EXPECT_EQ(settings.intern(), std::nullopt);
    EXPECT_FALSE(readInternalMode(settings));
}

// The program's own settings: the user's key Software\Tarnwick\Kest, made volatile here
// and removed again. Left alone where the user already has one.
TEST(RegistrySettingKey, DefaultIsTheUsersKest) {
    HKEY kest = nullptr;
    // An existing key ends the test here, before the write and the deletes below could touch the
    // user's own value.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, cSettingsKey, 0, KEY_QUERY_VALUE, &kest) == ERROR_SUCCESS) {
        RegCloseKey(kest);
        GTEST_SKIP() << "this user has settings of the program";
    }
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, cSettingsKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &kest, nullptr),
              ERROR_SUCCESS);
    const DWORD code = LUMBRA_ACCESS_CODE;
    RegSetValueExW(kest, L"intern", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&code), sizeof code);
    RegCloseKey(kest);

    // Kept in a local so that both keys are deleted before the result is checked.
    const bool internalMode = readInternalMode(*defaultUserSettings());
    // The inner key goes first, because RegDeleteKeyW fails on a key that still has subkeys.
    RegDeleteKeyW(HKEY_CURRENT_USER, cSettingsKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tarnwick"); // only when nothing else is in it
    EXPECT_TRUE(internalMode);
}

} // namespace lumbra
