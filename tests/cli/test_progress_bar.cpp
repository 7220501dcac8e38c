// The live bar on stderr: its text, and that it is drawn only where no report line passed
// on by another program can land in the middle of it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/ProgressBar.h"
#include "tests/cli/E2eKit.h"
#include "tests/support/PtyPair.h"

namespace lumbra {

namespace {

using namespace std::chrono_literals;

// Runs the updater program under bash with its output sent to a pseudo-terminal and checks what
// arrived there. TerminalCapture owns the terminal and drains it on a thread of its own while
// runCliProgram() blocks; the shell script opens the terminal by the path passed in TTY. stop()
// must come after the run, since it ends the collecting and hands over the text. The first test
// needs no program and checks the bar's text alone.
TEST(ProgressBarText, ElapsedAndTimeLeftAtThePaceSoFar) {
    // A quarter took 10 s, so the other three quarters take 30 s; 25% of 8 cells fills 2.
    EXPECT_EQ(ProgressBar::text(25, 10s, 8), "[##      ] 25%  0:10 elapsed, 0:30 left");
    // At 0% there is no pace to go by, so no time left is given.
    EXPECT_EQ(ProgressBar::text(0, 3s, 4), "[    ] 0%  0:03 elapsed, -:-- left");
    EXPECT_EQ(ProgressBar::text(100, 125s, 4), "[####] 100%  2:05 elapsed, 0:00 left");
}

// Everything the program writes to the terminal, collected until stop().
class TerminalCapture {
public:
    TerminalCapture() : reader_([this] { collect(); }) {}
    ~TerminalCapture() { stop(); }
    const std::string& path() const { return pty_.slavePath(); }
    std::string stop() {
        stopping_ = true;
        // The destructor calls stop() again after a test has done so; joinable() makes the second
        // call just return the text. The join comes before text_ is read, as the reader appends to
        // it without a lock.
        if (reader_.joinable())
            reader_.join();
        return text_;
    }

private:
    void collect() {
        for (;;) {
            pollfd p{pty_.master(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                // Looked at only when poll() brought nothing within 50 ms, so output still queued
                // when stop() is called is collected first.
                if (stopping_)
                    return;
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(pty_.master(), buffer, sizeof buffer);
            if (n <= 0)
                return;
            text_.append(buffer, static_cast<size_t>(n));
        }
    }

    PtyPair pty_;
    std::atomic<bool> stopping_{false};
    std::string text_;
    // Declared last: members are built in this order, and the thread uses the other three as soon
    // as it starts.
    std::thread reader_;
};

struct BarCase {
    const char* name;
    const char* shell; // runs the program ("$0" "$@") with stderr on $TTY
    bool drawn;
};

void PrintTo(const BarCase& c, std::ostream* os) {
    *os << c.name;
}

class Bar : public ::testing::TestWithParam<BarCase> {};

TEST_P(Bar, DrawnOnlyWhereNothingElseWritesBetweenItsRedraws) {
    const BarCase& c = GetParam();
    TempDir config;
    SimulatedLogger logger(loggerSettings());
    TerminalCapture terminal;
    ProgramLaunch launch;
    launch.prefix = {"bash", "-c", c.shell};
    launch.env = {"TTY=" + terminal.path(), "OUT=" + config.file("out.txt")};
    const UpdaterResult result = runCliProgram({"--yes", "-p", logger.port()}, config.file("none"), {}, launch);
    const std::string onTerminal = terminal.stop();

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(onTerminal.find("Notice: Update Lumbra V1.16 succesfully completed."), std::string::npos) << onTerminal;
    EXPECT_EQ(onTerminal.find("elapsed,") != std::string::npos, c.drawn) << onTerminal;
    std::ifstream file(config.file("out.txt"));
    std::stringstream written;
    written << file.rdbuf();
    // Only one of the two holds the report: the pipe case never creates out.txt, so the file
    // stream then yields nothing.
    const std::string out = result.out + written.str();
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(withoutProgress(reportTexts(out)), builtInUpdateReport(logger.port()));
}

INSTANTIATE_TEST_SUITE_P(Table, Bar,
                         ::testing::Values(BarCase{"StdoutToAPipe", "\"$0\" \"$@\" 2>\"$TTY\" | cat", false},
                                           BarCase{"StdoutToAFile", "\"$0\" \"$@\" 2>\"$TTY\" >\"$OUT\"", true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(BarOnTerminal, ClearedBeforeEveryLineOnTheSameTerminal) {
    TempDir config;
    SimulatedLogger logger(loggerSettings());
    TerminalCapture terminal;
    ProgramLaunch launch;
    launch.prefix = {"bash", "-c", "\"$0\" \"$@\" >\"$TTY\" 2>&1"};
    launch.env = {"TTY=" + terminal.path()};
    const UpdaterResult result = runCliProgram({"--yes", "-p", logger.port()}, config.file("none"), {}, launch);
    const std::string onTerminal = terminal.stop();

    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_NE(onTerminal.find("elapsed,"), std::string::npos) << onTerminal;
    // Every line starts on a fresh line or right after the bar was wiped ("\r\033[K").
    static const std::regex cLineStart("(\\d\\d-\\d\\d-\\d\\d -> |Notice: )");
    size_t lines = 0;
    for (std::sregex_iterator it(onTerminal.begin(), onTerminal.end(), cLineStart), end; it != end; ++it, ++lines) {
        const std::string before = onTerminal.substr(0, static_cast<size_t>(it->position()));
        EXPECT_TRUE(before.empty() || before.ends_with("\n") || before.ends_with("\r\033[K"))
            << "after: " << before.substr(before.size() > 60 ? before.size() - 60 : 0);
    }
    // Strictly more, because the Notice lines match too; it also keeps the loop from passing with
    // nothing matched.
    EXPECT_GT(lines, builtInUpdateReport(logger.port()).size());
}

} // namespace

} // namespace lumbra
