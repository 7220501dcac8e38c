/*
 * Answers the console questions on POSIX systems with file descriptors, signals and the
 * environment; arguments and variables pass through unconverted and the output needs no setup.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "cli/Console.h"

namespace lumbra {

ConsoleStreams prepareConsole(bool /*machineOutput*/) {
    ConsoleStreams streams;
    streams.inputInteractive = isatty(STDIN_FILENO) != 0;
    streams.errorInteractive = isatty(STDERR_FILENO) != 0;
    streams.liveBar = streams.errorInteractive;
    return streams;
}

void ignoreClosedOutput() {
    // With the signal ignored, a write to a closed pipe fails with EPIPE, which the caller sees as
    // a write error.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stdoutMayShareTheTerminal() {
    struct stat st {};
    return fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

ProgramArguments programArguments(int argc, char** argv) {
    return {std::vector<std::string>(argv, argv + argc), {}};
}

std::optional<std::string> environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

void useUtf8Output() {}

} // namespace lumbra
