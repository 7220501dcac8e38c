// The station's command line, and the command each of its workers runs.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cmdline/PlatformWords.h"

namespace lumbra {

// Updates at once allowed at most (--max-parallel).
constexpr int cMaxParallelLimit = 256;

struct StationOptions {
    std::vector<std::string> ports; // --port; empty: the ports of the port list
    bool once = false;
    bool watch = false;
    bool allUsb = false;
    int maxParallel = 0; // 0: all at once
    bool yes = false;
    bool json = false;
    bool formatMemory = false;
    bool verify = false; // verify each logger against the image instead of updating it
    std::string logPath;
};

// The station's program name in its messages.
extern const std::string cStationProgram;

// Parses the station's command line (argv[0] is "station"). Returns the exit status when
// parsing ends the program (--help, a usage error). The help names the interrupts in words.
std::optional<int> parseStationOptions(int argc, const char* const* argv, StationOptions& options, std::ostream& out,
                                       std::ostream& err, const PlatformWords& words = platformWords());

// The command a worker runs for one port: the program, the arguments before the port
// option (a command name) and after it. Every worker writes the updater's JSON events.
struct WorkerCommand {
    std::string program;
    std::vector<std::string> leading;
    std::vector<std::string> trailing;
    bool verify = false; // the worker verifies instead of updating
    // The whole command line for port, program first.
    std::vector<std::string> argv(const std::string& port) const;
};

// The update of one logger by the updater program, with the options passed on.
WorkerCommand updateCommand(const std::string& program, const StationOptions& options);
// The verify of one logger by the updater program: it changes nothing on the logger.
WorkerCommand verifyCommand(const std::string& program);

} // namespace lumbra
