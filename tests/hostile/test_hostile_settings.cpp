// Settings files that are no settings file: a folder, a FIFO without a writer, an oversized
// file, garbage, a value of 100,000 digits, a file nobody may read. Each reads as "no
// setting" without delay, and the updater then runs in the normal mode, refusing the
// options of the internal service mode with a usage error.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "cli/CliOptions.h"
#include "operator/SettingsXdg.h"
#include "tests/hostile/HostileKit.h"

namespace lumbra {

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string cInternalOnly = "available in the internal service mode only";

class HostileSettings : public ::testing::Test {
protected:
    std::string settingsFile() const { return configHome + "/Tarnwick/Kest.conf"; }

    // The settings file is made by make; then both the core and the updater read it.
    void expectNormalMode(const std::function<void(const std::string&)>& make) {
        std::filesystem::create_directories(configHome + "/Tarnwick");
        make(settingsFile());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ConfigFileSettings(settingsFile()).intern(), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - start, cPromptly);

        const UpdaterResult r = runUpdater({"--port", "ttyNoSuchPort", "--yes", "--file", "image.hex"}, configHome);
        EXPECT_EQ(r.status, cExitUsage);
        EXPECT_THAT(r.err, HasSubstr(cInternalOnly));
    }

    TempDir dir;
    const std::string configHome = dir.file("config");
};

std::string accessLine() {
    return "intern=" + std::to_string(LUMBRA_ACCESS_CODE) + "\n";
}

TEST_F(HostileSettings, TheValidFileSwitchesTheInternalModeOn) {
    enableInternalMode(configHome);
    const UpdaterResult r =
        runUpdater({"--port", "ttyNoSuchPort", "--yes", "--file", dir.file("none.hex")}, configHome);
    EXPECT_THAT(r.err, Not(HasSubstr(cInternalOnly)));
    EXPECT_THAT(r.err, HasSubstr("cannot load the image file"));
}

TEST_F(HostileSettings, FolderReadsAsNoSetting) {
    expectNormalMode([](const std::string& path) { std::filesystem::create_directories(path); });
}

TEST_F(HostileSettings, FifoWithoutWriterReadsAsNoSettingWithoutWaiting) {
    expectNormalMode([](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); });
}

TEST_F(HostileSettings, OversizedFileIsNotRead) {
    expectNormalMode(
        [](const std::string& path) { std::ofstream(path) << accessLine() << std::string(128 * 1024, '#') << "\n"; });
}

TEST_F(HostileSettings, GarbageAndHugeValuesReadAsNoSetting) {
    expectNormalMode([](const std::string& path) {
        // Within the size limit, so that it is really parsed; the first "intern" counts.
        std::mt19937 random(7);
        std::string garbage(8 * 1024, '\0');
        for (char& c : garbage)
            c = static_cast<char>(random());
        std::ofstream(path, std::ios::binary) << "intern=" << std::string(50000, '9') << "\n"
                                              << garbage << "\n"
                                              << accessLine();
    });
}

TEST_F(HostileSettings, UnreadableFileReadsAsNoSetting) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    expectNormalMode([](const std::string& path) {
        std::ofstream(path) << accessLine();
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
    });
}

} // namespace

} // namespace lumbra
