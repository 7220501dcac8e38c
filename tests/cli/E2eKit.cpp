/*
 * Runs the updater for the tests in two ways and gives back its exit status, stdout and stderr in
 * the same result type. InProcessUpdater drives CliUpdater directly with string streams and
 * afterwards resets the globals the run works on. runCliProgram spawns the real program with a
 * controlled environment and signal state, while a thread empties both pipes until they close. The
 * text helpers then cut the printed report into lines that can be compared with the expected ones.
 */
#include "tests/cli/E2eKit.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/CliUpdater.h"
#include "engine/uLumbraVerifyThread.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"
#include "sim/SimCommandLine.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace lumbra {

// Cuts the time stamp off each line, so "12-30-05 -> Version 1.16" gives "Version 1.16". A line of
// another form is recorded as a failure and left out, and the reading goes on so that later lines
// are still checked.
std::vector<std::string> reportTexts(const std::string& out) {
    static const std::regex cReportLine(R"(^\d\d-\d\d-\d\d -> (.*)$)");
    std::vector<std::string> texts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, cReportLine))
            texts.push_back(match[1]);
        else
            ADD_FAILURE() << "not a report line: " << line;
    }
    return texts;
}

std::vector<std::string> withoutProgress(const std::vector<std::string>& texts) {
    std::vector<std::string> rest;
    for (const std::string& text : texts)
        if (text.rfind("Progress ", 0) != 0)
            rest.push_back(text);
    return rest;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Callers compare the whole vector, so order and spelling must match the program's output exactly.
// 51202 is 0xC802 in decimal.
std::vector<std::string> builtInUpdateReport(const std::string& port) {
    return {"Start at serial port \"" + port + "\"",
            "Class 26151 [Lumbra]",
            "Version 1.16",
            "Class 51202 [BL3]",
            "Version 0.0",
            "Platform 16 [F5328 B]",
            "Print 18 [A9b]",
            "Info 1",
            "Update class 26151 [Lumbra]",
            "Check Lumbra V1.16, A9b, BL3.0",
            "Update Lumbra V1.16, A9b, BL3.0",
            "Vector table is saved.",
            "Vector table is programmed.",
            "Class 26151 [Lumbra]",
            "Update Lumbra V1.16 succesfully completed."};
}

InProcessUpdater::InProcessUpdater() = default;

InProcessUpdater::~InProcessUpdater() {
    // These globals outlive the object; left as they are, the flags, image choice, cancel request
    // or file lines of one test would reach the next.
    resetRunFlags();
    gImageIndex = -1;
    gCancel = false;
    gFileLines.clear();
}

UpdaterResult InProcessUpdater::run(const CliOptions& options) {
    applyCliRunFlags(options, true);
    std::ostringstream out;
    std::ostringstream err;
    UpdaterResult result;
    {
        // The block ends the updater's life before out and err are read; the streams are declared
        // outside because it writes to them.
        CliUpdater updater(options, out, err, false, interrupted);
        // The result counts only when a file was given: a file that cannot be loaded ends with
        // cExitUsage and no run is started.
        const bool loaded = updater.prepareImageSource(options.fileGiven ? options.file : "");
        result.status = options.fileGiven && !loaded
                            ? cExitUsage
                            : updater.run(options.command == CliCommand::verify ? tCMD_VERIFY : tCMD0);
        restarts = updater.restarts();
    }
    result.out = out.str();
    result.err = err.str();
    return result;
}

namespace {

// Collects everything the two pipes carry until both are closed.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        for (int k = 0; k < 2; ++k) {
            // Tests for any event and not just POLLIN, because a closed pipe may report only
            // POLLHUP; the read then returns 0 and ends that pipe.
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips entries with a negative descriptor and clears their revents, so a
                // finished pipe is counted down once.
                fds[k].fd = -1;
                --open;
            }
        }
    }
}

// Copies the environment without the two variables that would let the tester's own settings or
// port into the run. The lengths 16 and 12 include the equals sign, so a longer name such as
// LUMBRA_PORTS is kept.
std::vector<std::string> environmentWith(const std::string& configHome) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "LUMBRA_PORT=", 12) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    return env;
}

// The pointers lead into texts, which must stay alive and unchanged until the spawn is done. The
// null at the end is what marks the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& t : texts)
        result.push_back(t.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

UpdaterResult runCliProgram(const std::vector<std::string>& args, const std::string& configHome,
                            const std::function<void(pid_t)>& whileRunning, const ProgramLaunch& launch) {
    int outPipe[2];
    int errPipe[2];
    // With O_CLOEXEC the program inherits none of the four pipe ends themselves; the copies made
    // by adddup2 lack the flag and stay open as its stdout and stderr.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited through exec. The empty mask and the default
    // actions make a SIGINT sent by a test arrive even if the test runner itself was started with
    // it ignored.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // With a prefix, argv[0] is the prefix's program, which posix_spawnp looks up in PATH, and the
    // updater becomes one of its arguments.
    std::vector<std::string> argvTexts = launch.prefix;
    argvTexts.push_back(LUMBRA_CLI_PATH);
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = environmentWith(configHome);
    envTexts.insert(envTexts.end(), launch.env.begin(), launch.env.end());
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp = pointers(envTexts);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // As long as this process holds a write end, drain sees no end of file and the join below
    // would wait for ever.
    close(outPipe[1]);
    close(errPipe[1]);
    UpdaterResult result;
    if (spawned == 0) {
        // Reads in a thread so that the program cannot block on a full pipe while whileRunning
        // waits for it to get somewhere.
        std::thread reader([&] { drain(outPipe[0], errPipe[0], result.out, result.err); });
        if (whileRunning)
            whileRunning(pid);
        reader.join();
        int status = 0;
        waitpid(pid, &status, 0);
        // A death by signal is reported as a shell does it: SIGTERM, number 15, gives 143.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    // Thrown only after the pipes are closed, so a failed start leaves no descriptors open.
    if (spawned != 0)
        throw std::runtime_error("cannot start " LUMBRA_CLI_PATH);
    return result;
}

void enableInternalMode(const std::string& folder) {
    std::filesystem::create_directories(folder + "/Tarnwick");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a program can be started on it.
    std::ofstream(folder + "/Tarnwick/Kest.conf") << "intern=" << LUMBRA_ACCESS_CODE << "\n";
}

} // namespace lumbra
