// The lumbra-update program itself, started as a user would.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace lumbra {

namespace {

struct Outcome {
    // The exit code, or -1 when popen fails or the shell it started does not exit normally.
    int status;
    std::string output;
};

// Runs the program without any display, so it fails if it tries to open a window.
Outcome runWithoutDisplay(const std::string& arguments) {
    // The arguments reach the shell unquoted, so one string can carry several of them, as in "mf:+
    // --help". Error text is merged into the same output.
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " LUMBRA_UPDATE_PROGRAM " " + arguments + " 2>&1";
    Outcome outcome{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    // Read up to the end before pclose, so a long output neither blocks the program nor gets cut
    // off.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace

TEST(Program, HelpAndVersionNeedNoDisplay) {
    const Outcome version = runWithoutDisplay("--version");
    EXPECT_EQ(version.status, 0);
    // An exact match, so a stray warning on stderr fails the test too.
    EXPECT_EQ(version.output, "lumbra-update " LUMBRA_VERSION "\n");

    // With --help beside it, mf:+ must not look for a display; alone it ends with status 1, as the
    // next test shows.
    const Outcome help = runWithoutDisplay("mf:+ --help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"mf:+", "port:NAME", "report:FILE", "cc:-", "cf:-", "f:+", "Kest.conf"})
        EXPECT_THAT(help.output, ::testing::HasSubstr(option));
}

TEST(Program, WithoutADisplaySaysSoAndEndsCleanly) {
    const Outcome run = runWithoutDisplay("mf:+");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, ::testing::HasSubstr("no display found"));
}

} // namespace lumbra
