// Why the station window could not open its results log with the desktop's program, in
// the station's own words, for every window.
#pragma once
#include <string>

namespace lumbra {

// The log is not there yet.
constexpr const char* cLogNotWrittenYet = "it does not exist yet: it is written once a run has ended";
// The desktop has no program for the log's kind of file.
constexpr const char* cNoProgramForIt = "the desktop has no program that opens it";

// What a failed ShellExecute's result (32 or less) says about opening the log.
std::string shellOpenFailure(long result);

} // namespace lumbra
