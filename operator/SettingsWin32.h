// The per-user settings on Windows: the integer value "intern" in the registry.
#pragma once
#include <string>

#include "operator/Settings.h"
#include "platform/Win32Names.h"

namespace lumbra {

// The user's key (HKEY_CURRENT_USER\Software\Tarnwick\Kest), read only.
inline constexpr wchar_t cSettingsKey[] = L"Software\\Tarnwick\\Kest";

// Reads the value "intern" of a registry key, opened for querying only. A missing key or
// value, or a value that is not a 32-bit integer (REG_DWORD), gives nullopt.
class RegistrySettings : public UserSettings {
public:
    RegistrySettings() : RegistrySettings(HKEY_CURRENT_USER, cSettingsKey) {}
    RegistrySettings(HKEY root, std::wstring key) : root_(root), key_(std::move(key)) {}

    std::optional<int32_t> intern() const override;
    std::string location() const override;

private:
    HKEY root_;
    std::wstring key_;
};

} // namespace lumbra
