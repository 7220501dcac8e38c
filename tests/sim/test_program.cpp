// lumbra-sim as a program: the port line, the link, signals, exit after an update, bad setups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "tests/sim/SimTestKit.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that the
// child gets this process's environment.
extern char** environ;

namespace lumbra {

namespace {

using namespace std::chrono_literals;

// Reads from fd until a line ends, it closes or the time-out passes.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    // The deadline is set once, so bytes that trickle in cannot stretch the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Rounding up makes a remainder of 0.4 ms a wait of 1 ms. Rounded down to 0, poll would
        // return at once and the line would end early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Reading single bytes leaves whatever follows the line end in the pipe for a later
        // output(). The line end itself is dropped, and on a time-out or a closed pipe the caller
        // gets the part read so far.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0 || read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

// Returns only at end of file or on a read error, so it blocks while the child still holds the
// write end. The tests therefore wait for the exit first.
std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// lumbra-sim run as a child with its stdout and stderr on pipes.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        // With O_CLOEXEC the child does not keep the original pipe ends. The copies that dup2
        // makes on descriptors 1 and 2 lack the flag and stay open across the exec.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> all = {LUMBRA_SIM_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of all, so that vector must be complete before this
        // loop and must live until posix_spawn returns.
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write ends, or readAll would never see end of file after
        // the child ended.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0)
            throw std::runtime_error("cannot start " + all[0]);
        // A pidfd becomes readable when the process ends, which lets exitStatus wait with a time
        // limit through poll; waitpid offers none.
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    // A failed ASSERT leaves a test early with the child still running, so it is killed and reaped
    // here. After exitStatus has reaped it, the pid may belong to another process and must not be
    // signalled.
    ~SimProcess() {
        if (!exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_, pidfd_})
            close(fd);
    }
    std::string firstLine() { return readLine(out_, 10s); }
    void signal(int sig) { kill(pid_, sig); }
    // The exit status, or nothing when it did not end within the time-out.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout) {
        pollfd p{pidfd_, POLLIN, 0};
        // A time-out leaves the child running and unreaped, so the caller may ask again, as the
        // update test does with 300 ms and then 10 s.
        if (pidfd_ >= 0 && poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        // Death by a signal is reported the way shells do: SIGTERM, 15, would give 143. The 0
        // expected after SIGTERM thus shows that the program ended by a normal exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string output() { return readAll(out_); }
    std::string errors() { return readAll(err_); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int pidfd_ = -1;
    bool exited_ = false;
};

// Each test runs on a new fixture object and so has an ImageFiles of its own.
class Program : public ::testing::Test, protected ImageFiles {};

TEST_F(Program, PrintsThePortLinksItAndCleansUpOnSigterm) {
    const std::string link = dir.file("ttyLUMBRA");
    SimProcess sim({"--image", imagePath, "--link", link});
    const std::string port = sim.firstLine();
    ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
    char target[256] = {};
    // readlink writes no terminating zero; the cleared buffer with one byte held back supplies it.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(port, target);

    LinkProbe probe(0, tCMD0, link);
    ASSERT_TRUE(probe.openLink());
    EXPECT_EQ(identify(probe).first, 26151);
    probe.closePort();

    sim.signal(SIGTERM);
    EXPECT_EQ(sim.exitStatus(10s), 0);
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "link removed";
}

TEST_F(Program, ExitsOnceAnUpdateCompletedAndWritesTheTrace) {
    const std::string trace = dir.file("trace.jsonl");
    SimProcess sim({"--image", imagePath, "--exit-after-update", "--trace", trace});
    LinkProbe probe(0, tCMD0, sim.firstLine());
    ASSERT_TRUE(probe.openLink());
    const UpdateResult r = runUpdate(probe, 0xC802, 0x1800, image.lines);
    EXPECT_EQ(r.updated, std::make_pair(image.kestClass, image.version));
    EXPECT_FALSE(sim.exitStatus(300ms)) << "serves on while the updater holds the port";
    probe.closePort();
    EXPECT_EQ(sim.exitStatus(10s), 0);

    const auto lines = fileLines(trace);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("{\"time_ms\":", 0), 0u) << line;
        EXPECT_EQ(line.back(), '}') << line;
    }
    // Searches for a part within single lines. A part that spans several fields also pins their
    // order and that they are neighbours.
    const auto has = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    };
    EXPECT_TRUE(
        has(R"("dir":"in","mode":"application","kind":"frame","bytes":"81000000000000AA","command":"cFC_IDENTIFY")"));
    EXPECT_TRUE(has(R"("dir":"out","mode":"bootloader","kind":"line","bytes":"3A303130303030303530304641")"));
    EXPECT_TRUE(has(R"("command":"cBL_START_APPLICATION 0x0000")"));
    // The erase answer says how long the logger worked on it (100 ms and up to 2 ms jitter).
    EXPECT_TRUE(has(R"("command":"cBL_ERASE 0x0000","processing_ms":10)"));
}

TEST_F(Program, RefusesABadSetupWithAMessage) {
    const std::string regularFile = dir.file("taken");
    std::ofstream(regularFile) << "x";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 105 goes with option values that are refused, status 2 with a file or link path that
    // cannot be used.
    const Case cases[] = {
        {{"--image", dir.file("missing.hex")}, 2, "missing.hex"},
        {{"--image", imagePath, "--link", regularFile}, 2, "not a symbolic link"},
        {{"--image", imagePath, "--bl-class", "0x1234"}, 105, "--bl-class"},
        {{"--image", imagePath, "--drop", "0"}, 105, "--drop"},
        {{"--image", imagePath, "--converter-latency-ms", "256"}, 105, "--converter-latency-ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SimProcess sim(c.args);
        // Waiting first means both pipes are at their end when they are read below. This works
        // while the messages fit into the pipe buffer, since a child blocked on a full pipe would
        // not exit.
        EXPECT_EQ(sim.exitStatus(10s), c.status);
        EXPECT_NE(sim.errors().find(c.message), std::string::npos);
        EXPECT_EQ(sim.output(), "") << "no port printed";
    }
}

TEST_F(Program, HelpExplainsTheOptions) {
    SimProcess sim({"--help"});
    EXPECT_EQ(sim.exitStatus(10s), 0);
    const std::string help = sim.output();
    for (const char* option : {"--link", "--pace", "--trace", "--bl-class", "--image", "--drop", "--hangup-mid",
                               "--seed", "--converter-latency-ms"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

} // namespace

} // namespace lumbra
