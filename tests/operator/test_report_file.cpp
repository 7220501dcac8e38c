// The report file: written whole through a temporary file, or not at all.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "operator/ReportFile.h"
#include "tests/support/TempDir.h"

namespace lumbra {

namespace {

// Streaming an empty file sets the failbit of text, but str() still gives "", as the report
// without lines needs. A missing file reads as "" too, so this alone does not prove that a file
// exists.
std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path); // text mode: the platform's line ends read as '\n'
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string notSaved(const std::filesystem::path& path) {
    return "The report could not be saved to \"" + path.string() + "\".";
}

// All saves go to the same path and each text is shorter than the one before, so leftovers of an
// older report would show up.
TEST(ReportFile, WritesOneLinePerReportLineAndReplacesAnOlderFile) {
    TempDir dir;
    const std::filesystem::path path = dir.path() / "report.txt";
    const struct {
        std::vector<std::string> lines;
        const char* text;
    } saves[] = {
        {{"10-00-00 -> Start at serial port \"ttyUSB0\"", "10-00-01 -> Progress 1%"},
         "10-00-00 -> Start at serial port \"ttyUSB0\"\n10-00-01 -> Progress 1%\n"},
        {{"11-00-00 -> Process cancelled!"}, "11-00-00 -> Process cancelled!\n"},
        {{}, ""},
    };
    for (const auto& save : saves) {
        EXPECT_EQ(saveReport(path.string(), save.lines), std::nullopt);
        EXPECT_EQ(readText(path), save.text);
    }
    // Exactly one entry also proves that the last save, without any lines, left an empty file and
    // did not remove it.
    EXPECT_THAT(std::vector<std::filesystem::directory_entry>(std::filesystem::directory_iterator(dir.path()), {}),
                ::testing::SizeIs(1))
        << "no temporary file is left";
}

TEST(ReportFile, AFailedSaveSaysWhereAndLeavesTheOldFileAsItWas) {
    TempDir dir;
    const std::filesystem::path missingFolder = dir.path() / "no-such-folder" / "report.txt";
    EXPECT_EQ(saveReport(missingFolder.string(), {"line"}), notSaved(missingFolder));

    // The temporary file cannot be written: a folder has its name.
    const std::filesystem::path path = dir.path() / "report.txt";
    dir.write("report.txt", "the last run's report\n");
    // The message must name the report's own path, not that of the temporary file which could not
    // be written.
    std::filesystem::create_directory(dir.path() / "report.txt.part");
    EXPECT_EQ(saveReport(path.string(), {"line"}), notSaved(path));
    EXPECT_EQ(readText(path), "the last run's report\n");

    // A folder cannot be replaced by the report.
    EXPECT_EQ(saveReport(dir.path().string(), {"line"}), notSaved(dir.path()));
    // This name lies beside the temporary folder, not in it, so TempDir would not clean up a file
    // left there.
    EXPECT_FALSE(std::filesystem::exists(dir.path().string() + ".part"));
    EXPECT_EQ(saveReport("", {"line"}), "The report could not be saved to \"\".");
}

} // namespace

} // namespace lumbra
