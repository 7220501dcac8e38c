// Helpers of the hostile-input tests: the real updater under a watchdog, a count of this
// process's open descriptors, and image files built from the built-in image's header.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "tests/cli/E2eKit.h"

namespace lumbra {

// Whatever a hostile input does, the updater must be done within this.
constexpr auto cPromptly = std::chrono::seconds(20);

// Runs lumbra-update-cli like runCliProgram; a run that outlasts limit is killed and fails
// the test as a hang.
UpdaterResult runUpdater(const std::vector<std::string>& args, const std::string& configHome,
                         std::chrono::seconds limit = std::chrono::seconds(60));

// Descriptors this process holds open.
int openDescriptors();

// The eight header lines of the built-in image.
std::string builtInHeader();
// The record lines of the built-in image, each ended by "\n".
std::string builtInRecords();

// Creates a sparse file of size bytes that begins with prefix.
void writeSparseFile(const std::string& path, const std::string& prefix, long long size);

// The logger never got to erasing: its program memory is as it was.
bool untouched(const SimulatedLogger& logger);

} // namespace lumbra
