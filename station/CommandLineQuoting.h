// A Windows program gets its arguments as one command line, which it splits the way
// CommandLineToArgvW does: this joins arguments so that they split back unchanged.
#pragma once
#include <string>
#include <vector>

namespace lumbra {

// argv as a command line: each argument with a space, a tab or a quote, or an empty one,
// in quotes, its quotes and the backslashes before them escaped. UTF-8 in and out.
std::string windowsCommandLine(const std::vector<std::string>& argv);

} // namespace lumbra
