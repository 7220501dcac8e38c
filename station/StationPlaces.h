// Where the station window finds its workers' program and keeps its results log.
#pragma once
#include <string>

namespace lumbra {

// The updater program in the folder of the program at self, with self's extension (".exe").
std::string updaterBeside(const std::string& self);

// The user's results log of the station window, its folder created; empty with error set
// when there is no place for it (defined in the platform's file).
std::string defaultResultsLog(std::string& error);

} // namespace lumbra
