// lumbra-sim: a simulated Lumbra logger on a pseudo-terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "sim/SimCommandLine.h"
#include "sim/SimEngine.h"

namespace lumbra {

namespace {

// A signal handler gets no argument of its own, so it finds the engine here. While this is null, a
// stop signal does nothing.
std::atomic<SimEngine*> gEngine{nullptr};

// Only sets the stop event, because little else is allowed in a signal handler; the loop in run
// does the actual ending.
void onStopSignal(int) {
    if (SimEngine* engine = gEngine.load())
        engine->requestStop();
}

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
    // Writing to a closed pipe then returns an error instead of killing the process before the
    // link is removed.
    signal(SIGPIPE, SIG_IGN);
}

// Makes link point at target; an existing symlink there is replaced, anything else kept.
bool makeLink(const std::string& link, const std::string& target, std::string& error) {
    struct stat st {};
    // lstat looks at the link itself, so a link left behind whose target is gone is still found
    // and replaced.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a symbolic link";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        error = "cannot create the link " + link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes link only while it still points at target.
void removeLink(const std::string& link, const std::string& target) {
    char current[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink(link.c_str(), current, sizeof current - 1);
    if (n >= 0 && std::string(current, static_cast<size_t>(n)) == target)
        unlink(link.c_str());
}

// The code for the outcome alone; main returns 5 instead when the logger is bricked.
int exitCode(SimEngine::Outcome outcome) {
    switch (outcome) {
    case SimEngine::Outcome::stopped:
    case SimEngine::Outcome::updateCompleted: return 0;
    case SimEngine::Outcome::hungUp: return 3;
    case SimEngine::Outcome::powerCut: return 4;
    case SimEngine::Outcome::failed: break;
    }
    return 1;
}

} // namespace

} // namespace lumbra

int main(int argc, char** argv) {
    using namespace lumbra;
    SimCommandLine commandLine;
    const int parsed = parseSimCommandLine(argc, argv, commandLine, std::cout, std::cerr);
    // A negative result means carry on; any other value is the exit code.
    if (parsed >= 0)
        return parsed;
    std::string error;
    if (!completeSimSettings(commandLine, error)) {
        std::cerr << "lumbra-sim: " << error << '\n';
        return 2;
    }
    SimEngine engine(commandLine.settings);
    // Set before the handlers are installed, so that a signal arriving during open is kept in the
    // stop event and ends run at its first poll.
    gEngine = &engine;
    installStopSignals();
    if (!engine.open(error)) {
        std::cerr << "lumbra-sim: " << error << '\n';
        return 2;
    }
    const std::string port = engine.portPath();
    if (!commandLine.linkPath.empty() && !makeLink(commandLine.linkPath, port, error)) {
        std::cerr << "lumbra-sim: " << error << '\n';
        return 2;
    }
    // Printed once the link exists, and flushed by endl, so that a program reading this through a
    // pipe gets the port before run blocks.
    std::cout << port << std::endl;
    const SimEngine::Outcome outcome = engine.run();
    if (!commandLine.linkPath.empty())
        removeLink(commandLine.linkPath, port);
    if (outcome == SimEngine::Outcome::hungUp)
        std::cerr << "lumbra-sim: line hung up as asked\n";
    if (outcome == SimEngine::Outcome::powerCut)
        std::cerr << "lumbra-sim: " << engine.report() << '\n';
    if (outcome == SimEngine::Outcome::failed)
        std::cerr << "lumbra-sim: " << (engine.report().empty() ? "the pseudo-terminal failed" : engine.report())
                  << '\n';
    const bool bricked = engine.state().bricked;
    if (bricked)
        std::cerr << "lumbra-sim: bricked: the application started from an incomplete image\n";
    // Cleared while the engine still exists, so that a late signal cannot reach a destroyed
    // object.
    gEngine = nullptr;
    return bricked ? 5 : exitCode(outcome);
}
