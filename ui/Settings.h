// The per-user settings seam: the one integer "intern" that switches on the internal
// service mode. Read only; nothing is ever written.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

class UserSettings {
public:
    virtual ~UserSettings() = default;
    // The value "intern"; nullopt when it is missing or not an integer.
    virtual std::optional<int32_t> intern() const = 0;
};

// The settings file of this user: $XDG_CONFIG_HOME/Tarnwick/Kest.conf, or
// $HOME/.config/Tarnwick/Kest.conf when XDG_CONFIG_HOME is unset, empty or relative.
// Empty when neither variable gives an absolute folder.
std::filesystem::path userSettingsPath();

// Reads "intern=<integer>" from an ini-style file: top level or section [General], no
// blanks around key or value, a decimal 32-bit integer. Lines of other keys, comments
// (";" or "#") and other sections are passed over. A missing or unreadable file gives
// nullopt.
class ConfigFileSettings : public UserSettings {
public:
    ConfigFileSettings() : ConfigFileSettings(userSettingsPath()) {}
    explicit ConfigFileSettings(std::filesystem::path path) : FPath(std::move(path)) {}

    std::optional<int32_t> intern() const override;
    const std::filesystem::path& path() const { return FPath; }

private:
    std::filesystem::path FPath;
};
