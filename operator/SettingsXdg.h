// The per-user settings on Linux: an ini-style file in the user's configuration folder.
#pragma once
#include <filesystem>

#include "operator/Settings.h"

namespace lumbra {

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
    explicit ConfigFileSettings(std::filesystem::path path) : path_(std::move(path)) {}

    std::optional<int32_t> intern() const override;
    std::string location() const override { return path_.string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace lumbra
