/*
 * Checks where the settings file is looked for, which of its texts give a number for intern, and
 * when that number turns on internal mode. Each test points XDG_CONFIG_HOME at its own temporary
 * folder, and most of them write a file there and read it through a new ConfigFileSettings. The
 * environment belongs to the whole process, so the fixture saves both variables and restores them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "operator/SettingsXdg.h"
#include "operator/uStartup.h"
#include "tests/support/TempDir.h"

namespace lumbra {

namespace {

// Keeps an environment variable and puts it back afterwards.
class SavedVariable {
public:
    // Only the pointer to the name is kept, so it must outlive the object, as a literal does. The
    // value is copied, because a later setenv may invalidate what getenv returned.
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            value_ = value;
        }
    }
    ~SavedVariable() {
        // A variable that was not set is removed again instead of being set to "", since the two
        // are different states.
        if (value_) {
            setenv(name_, value_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> value_;
};

class SettingsFile : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so savedXdg already holds the original value when
    // it is overwritten here.
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }

    std::filesystem::path settingsFile() const { return config.path() / "Tarnwick" / "Kest.conf"; }
    void writeSettings(const std::string& text) const { config.write("Tarnwick/Kest.conf", text); }

    SavedVariable savedXdg{"XDG_CONFIG_HOME"};
    SavedVariable savedHome{"HOME"};
    TempDir config;
};

const std::string cCode = std::to_string(LUMBRA_ACCESS_CODE);

} // namespace

TEST_F(SettingsFile, Location) {
    EXPECT_EQ(userSettingsPath(), settingsFile());
    setenv("HOME", "/home/op", 1);
    // An empty or relative XDG_CONFIG_HOME counts as not set, and the path falls back to .config
    // under HOME.
    for (const char* xdg : {"", "relative/config"}) {
        setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ(userSettingsPath(), "/home/op/.config/Tarnwick/Kest.conf") << xdg;
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userSettingsPath(), "/home/op/.config/Tarnwick/Kest.conf");
    unsetenv("HOME");
    EXPECT_EQ(userSettingsPath(), "");
    EXPECT_EQ(ConfigFileSettings().intern(), std::nullopt);
}

// The key counts before any section or under [General], and must match exactly, including case.
// The whole value must be a number that fits: 2147483648 is one above the largest int32_t, and
// spaces or a plus sign make it invalid. A Windows line end is accepted.
TEST_F(SettingsFile, InternValue) {
    struct Case {
        std::string text;
        std::optional<int32_t> intern;
    };
    const std::vector<Case> cases{
        {"intern=" + cCode + "\n", LUMBRA_ACCESS_CODE},
        {"intern=-7", -7},
        {"[General]\nintern=5\n", 5},
        {"; comment\nother=1\nintern=12\r\nmore=2\n", 12},
        {"[Other]\nintern=5\n", std::nullopt},
        {"[Other]\nintern=1\n[General]\nintern=2\n", 2},
        {"intern=abc\n", std::nullopt},
        {"intern= 5\n", std::nullopt},
        {"intern=5 \n", std::nullopt},
        {"intern =5\n", std::nullopt},
        {"Intern=5\n", std::nullopt},
        {"intern=\n", std::nullopt},
        {"intern=2147483648\n", std::nullopt},
        {"intern=+5\n", std::nullopt},
        {"internal=5\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        writeSettings(c.text);
        EXPECT_EQ(ConfigFileSettings().intern(), c.intern) << c.text;
    }
}

TEST_F(SettingsFile, InternalModeFromTheSettingsFile) {
    EXPECT_FALSE(readInternalMode(ConfigFileSettings())) << "no file";
    EXPECT_FALSE(std::filesystem::exists(config.path() / "Tarnwick")) << "nothing is written";

    std::filesystem::create_directories(settingsFile());
    EXPECT_FALSE(readInternalMode(ConfigFileSettings())) << "a directory";
    // The folder has to go before writeSettings can create a file of that name.
    std::filesystem::remove(settingsFile());

    writeSettings("intern=" + cCode + "\n");
    EXPECT_TRUE(readInternalMode(ConfigFileSettings()));
    writeSettings("intern=" + std::to_string(LUMBRA_ACCESS_CODE - 1) + "\n");
    EXPECT_FALSE(readInternalMode(ConfigFileSettings()));
    // The code followed by another character must fail, so the number may not be read from the
    // start of the text alone.
    writeSettings("intern=" + cCode + "x\n");
    EXPECT_FALSE(readInternalMode(ConfigFileSettings()));
}

TEST_F(SettingsFile, UnreadableFileGivesNormalMode) {
    // Root can read the file despite its permissions, so internal mode would be found and the
    // check would fail.
    if (geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind root";
    }
    writeSettings("intern=" + cCode + "\n");
    std::filesystem::permissions(settingsFile(), std::filesystem::perms::none);
    EXPECT_FALSE(readInternalMode(ConfigFileSettings()));
}

} // namespace lumbra
