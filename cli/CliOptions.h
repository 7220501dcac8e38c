// Command line of lumbra-update-cli.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cmdline/CommandLine.h"
#include "operator/RunSummary.h"

namespace lumbra {

// Automatic restarts allowed at most.
constexpr int cMaxRestartsLimit = 1000;

enum class CliCommand { update, list, info, verify };

struct CliOptions {
    CliCommand command = CliCommand::update;
    std::string port;
    bool formatMemory = false;
    bool yes = false;
    bool json = false;
    bool quiet = false;
    bool ifOlder = false;
    int maxRestarts = 5;
    // Internal service mode only.
    std::string file;
    bool fileGiven = false;
    bool infoOnly = false;
    bool noCheckClass = false;
    bool noCheckPlatform = false;
    bool noCheckFirmware = false;

    // The internal-only options given, as written on the command line.
    std::vector<std::string> internalOptionsGiven() const;
};

// Parses the command line into options; the port may also come from LUMBRA_PORT. Returns
// the exit status when parsing ends the program (--help, --version: 0 after printing; a
// usage error: cExitUsage after a message prefixed with the program's name).
std::optional<int> parseCliOptions(int argc, const char* const* argv, CliOptions& options);

// Sets the run flags from the options; internalMode: the internal service mode is on.
void applyCliRunFlags(const CliOptions& options, bool internalMode);

} // namespace lumbra
