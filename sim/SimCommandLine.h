// The simulator's command line: everything lumbra-sim can be told, parsed into settings.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "sim/SimConfig.h"

namespace lumbra {

struct SimCommandLine {
    SimSettings settings;
    std::string imagePath;              // empty: the updater's built-in image
    std::optional<uint16_t> imageClass; // overrides the class of the image header
    std::string linkPath;               // a symlink to the port, made while serving
};

// Parses the arguments into commandLine. Returns -1 when the program should go on;
// otherwise the exit code, after help or an error message was written to out or err.
int parseSimCommandLine(int argc, const char* const* argv, SimCommandLine& commandLine, std::ostream& out,
                        std::ostream& err);

// Reads the image (file or built in) and takes the information block's address from the catalogue.
bool completeSimSettings(SimCommandLine& commandLine, std::string& error);

} // namespace lumbra
