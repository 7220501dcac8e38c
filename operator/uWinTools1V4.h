// Command-line options: one parameter each, written key and value ("mf:+").
#pragma once
#include <string>
#include <vector>

namespace lumbra {

// Longest option value; the rest of a longer parameter is cut off.
constexpr std::size_t cMaxOptionValue = 1000;

// The parameters getOption examines (the program path excluded). Set once at start-up.
void setCommandLine(std::vector<std::string> parameters);

// Value of the first parameter that starts with key (A-Z compared without case) and is
// longer than it; defaultValue when none does.
std::string getOption(const std::string& key, const std::string& defaultValue);
std::string getOption(const std::vector<std::string>& parameters, const std::string& key,
                      const std::string& defaultValue);

} // namespace lumbra
