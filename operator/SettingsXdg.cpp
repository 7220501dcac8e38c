/*
 * Finds the settings file through the environment and scans it line by line for one integer.
 * userSettingsPath() derives the path; intern() checks the file, tracks the current section and
 * hands the matched text to decimalInt32(). A missing file, an oversized one and a malformed
 * number all end as nullopt.
 */
#include "operator/SettingsXdg.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace lumbra {

namespace {

// A settings file larger than this is not ours: it is not read.
constexpr std::uintmax_t cMaxSettingsFile = 64 * 1024;

std::filesystem::path absoluteFolder(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    std::filesystem::path folder(value);
    // A relative path counts as unset, so the result never depends on the working directory.
    return folder.is_absolute() ? folder : std::filesystem::path{};
}

std::optional<int32_t> decimalInt32(std::string_view text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be the number: "12" gives 12, while "12x", " 12" and "2147483648" give
    // nullopt.
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

bool isReadableFile(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error) &&
           std::filesystem::file_size(path, error) <= cMaxSettingsFile && !error;
}

} // namespace

std::filesystem::path userSettingsPath() {
    std::filesystem::path config = absoluteFolder("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::filesystem::path home = absoluteFolder("HOME");
        if (home.empty()) {
            return {};
        }
        config = home / ".config";
    }
    return config / "Tarnwick" / "Kest.conf";
}

std::optional<int32_t> ConfigFileSettings::intern() const {
    if (!isReadableFile(path_)) {
        return std::nullopt;
    }
    std::ifstream file(path_);
    // Lines ahead of the first section header count as [General].
    bool inGeneralSection = true;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with('[')) {
            inGeneralSection = line == "[General]";
        } else if (inGeneralSection && line.starts_with("intern=")) {
            // Skips the 7 characters of "intern="; the first match decides, even when its number
            // is malformed.
            return decimalInt32(std::string_view(line).substr(7));
        }
    }
    return std::nullopt;
}

std::unique_ptr<UserSettings> defaultUserSettings() {
    return std::make_unique<ConfigFileSettings>();
}

} // namespace lumbra
