/*
 * Reads one DWORD from the registry, opening and closing the key within each intern() call, so a
 * changed value is seen at the next call.
 */
#include "operator/SettingsWin32.h"

namespace lumbra {

std::optional<int32_t> RegistrySettings::intern() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = RegGetValueW(key, nullptr, L"intern", RRF_RT_REG_DWORD, nullptr, &value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    // Takes the unsigned DWORD as signed: 0xFFFFFFFF gives -1.
    return static_cast<int32_t>(value);
}

std::string RegistrySettings::location() const {
    return "the registry value HKEY_CURRENT_USER\\Software\\Tarnwick\\Kest\\intern";
}

std::unique_ptr<UserSettings> defaultUserSettings() {
    return std::make_unique<RegistrySettings>();
}

} // namespace lumbra
