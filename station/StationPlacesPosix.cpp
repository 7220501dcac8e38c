// The results log under the user's data folder: $XDG_DATA_HOME/lumbra, or ~/.local/share/lumbra.
#include <cstdlib>
#include <filesystem>

#include "station/StationPlaces.h"

namespace lumbra {

namespace {

// An unset, empty or relative value gives an empty path, which the caller takes as no folder; a
// relative one would make the log's place depend on the working directory.
std::filesystem::path absoluteFolder(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        return {};
    std::filesystem::path folder(value);
    return folder.is_absolute() ? folder : std::filesystem::path{};
}

} // namespace

// HOME is looked at only when XDG_DATA_HOME is of no use. With XDG_DATA_HOME=/data the result is
// /data/lumbra/station-results.csv.
std::string defaultResultsLog(std::string& error) {
    std::filesystem::path data = absoluteFolder("XDG_DATA_HOME");
    if (data.empty()) {
        const std::filesystem::path home = absoluteFolder("HOME");
        if (home.empty()) {
            error = "neither XDG_DATA_HOME nor HOME names a folder";
            return "";
        }
        data = home / ".local" / "share";
    }
    const std::filesystem::path folder = data / "lumbra";
    std::error_code failure;
    // Makes missing parents too; a folder that exists already is no failure.
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        error = "cannot create " + folder.string() + ": " + failure.message();
        return "";
    }
    return (folder / "station-results.csv").string();
}

} // namespace lumbra
