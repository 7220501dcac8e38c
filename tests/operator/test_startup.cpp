/*
 * Checks how command-line parameters and the stored access code together set the run flags, which
 * are process-wide globals. The fixture resets those globals and the command line around each
 * test, since configureStartup changes both. A snapshot of the flags is compared as one value, so
 * a row of the table also catches a flag that changed without being asked to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/uRunFlags.h"
#include "operator/uStartup.h"
#include "operator/uWinTools1V4.h"
#include "tests/support/FixedSettings.h"

namespace lumbra {

namespace {

const FixedSettings cInternal{LUMBRA_ACCESS_CODE};
const FixedSettings cNormal{std::nullopt};

// The defaults equal the state after resetRunFlags, so a table row names only what it expects to
// differ.
struct Flags {
    bool checkClass = true;
    bool checkFirmware = true;
    bool checkPlatform = true;
    bool formatMemory = false;
    int32_t fileMode = 0;
    bool operator==(const Flags&) const = default;
};

void PrintTo(const Flags& f, std::ostream* os) {
    *os << "cc " << f.checkClass << " cf " << f.checkFirmware << " cp " << f.checkPlatform << " mf " << f.formatMemory
        << " file mode " << f.fileMode;
}

Flags currentFlags() {
    // Filled by position: the order must follow the members of Flags, as swapped bools would still
    // compile.
    return {gCheckClass, gCheckFirmware, gCheckPlatform, gFormatMemory, gFileMode};
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override { resetRunFlags(); }
    void TearDown() override {
        resetRunFlags();
        setCommandLine({});
    }
};

} // namespace

TEST_F(Startup, InternalModeNeedsTheAccessCode) {
    EXPECT_TRUE(readInternalMode(cInternal));
    EXPECT_FALSE(readInternalMode(cNormal));
    EXPECT_FALSE(readInternalMode(FixedSettings{LUMBRA_ACCESS_CODE + 1}));
    EXPECT_FALSE(readInternalMode(FixedSettings{0}));
}

TEST_F(Startup, OptionsByMode) {
    struct Case {
        const UserSettings* settings;
        std::vector<std::string> parameters;
        Flags expected;
    };
    // With a repeated parameter the first one counts (mf:+ then mf:- gives true), and a value must
    // match whole: mf:+x changes nothing. Internal mode starts from file mode 1.
    const std::vector<Case> cases{
        {&cNormal, {}, {}},
        {&cNormal, {"cc:-", "cf:-", "cp:-", "f:+"}, {}},
        {&cNormal, {"mf:+"}, {.formatMemory = true}},
        {&cNormal, {"mf:+", "mf:-"}, {.formatMemory = true}},
        {&cNormal, {"MF:+"}, {.formatMemory = true}},
        {&cNormal, {"mf:"}, {}},
        {&cNormal, {"mf:+x"}, {}},
        {&cInternal, {}, {.fileMode = 1}},
        {&cInternal, {"cc:-", "cf:-", "cp:-", "f:+"}, {false, false, false, false, 2}},
        {&cInternal, {"cf:-"}, {.checkFirmware = false, .fileMode = 1}},
        {&cInternal, {"CP:-", "mf:+"}, {.checkPlatform = false, .formatMemory = true, .fileMode = 1}},
        {&cInternal, {"cc:-x", "cf:--", "cp:+"}, {.fileMode = 1}},
        {&cInternal, {"f:++"}, {.fileMode = 1}},
        {&cInternal, {"f:-"}, {.fileMode = 1}},
        {&cInternal, {"F:+"}, {.fileMode = 2}},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not per row; without this a flag set by one row would reach
        // the next.
        resetRunFlags();
        EXPECT_EQ(configureStartup(c.parameters, *c.settings), c.settings == &cInternal);
        EXPECT_EQ(currentFlags(), c.expected) << testing::PrintToString(c.parameters);
    }
}

TEST_F(Startup, UnrecognisedValueLeavesTheFlag) {
    // Starts from true, the opposite of the default, so a flag left alone differs from one set to
    // false.
    gFormatMemory = true;
    configureStartup({"mf:yes"}, cNormal);
    EXPECT_TRUE(gFormatMemory);
    configureStartup({"mf:-"}, cNormal);
    EXPECT_FALSE(gFormatMemory);
}

TEST_F(Startup, ParametersReachGetOption) {
    configureStartup({"x:1"}, cNormal);
    EXPECT_EQ(getOption("x:", ""), "1");
}

TEST_F(Startup, ResetRestoresInitialValues) {
    configureStartup({"cc:-", "cf:-", "cp:-", "mf:+", "f:+"}, cInternal);
    gInfoOnly = true;
    resetRunFlags();
    EXPECT_EQ(currentFlags(), Flags{});
    EXPECT_FALSE(gInfoOnly);
}

} // namespace lumbra
