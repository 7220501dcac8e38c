/*
 * Writes the lines to a ".part" file beside the target and renames it over the target once
 * complete, so a failed write leaves an earlier report in place.
 */
#include "operator/ReportFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace lumbra {

namespace {

std::filesystem::path pathFromUtf8(const std::string& path) {
    // The char8_t text marks the bytes as UTF-8; a plain string would be read in the native narrow
    // encoding.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Text mode: the platform's line ends (CR LF on Windows).
bool writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::ofstream file(path, std::ios::trunc);
    for (const std::string& line : lines)
        file << line << '\n';
    // Closing flushes the buffer, so a late write error still shows in fail().
    file.close();
    return !file.fail();
}

bool writeAtomically(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::filesystem::path temporary = path;
    temporary += ".part";
    std::error_code error;
    if (writeLines(temporary, lines)) {
        std::filesystem::rename(temporary, path, error);
        if (!error)
            return true;
    }
    // Passing error keeps a failed removal from throwing.
    std::filesystem::remove(temporary, error);
    return false;
}

} // namespace

std::optional<std::string> saveReport(const std::string& path, const std::vector<std::string>& lines) {
    if (!path.empty() && writeAtomically(pathFromUtf8(path), lines))
        return std::nullopt;
    return "The report could not be saved to \"" + path + "\".";
}

} // namespace lumbra
