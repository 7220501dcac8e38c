/*
 * Keeps the command-line parameters for the whole program and looks up option values in them by
 * prefix. The list is empty until setCommandLine runs, so earlier lookups give the default.
 */
#include "operator/uWinTools1V4.h"

#include <algorithm>

namespace lumbra {

namespace {

std::vector<std::string>& commandLine() {
    static std::vector<std::string> parameters;
    return parameters;
}

// Only the letters A to Z are folded; every other byte compares as it is.
char foldAsciiCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool startsWithKey(const std::string& parameter, const std::string& key) {
    // The size test also keeps std::equal from reading past a short parameter. A bare "mf:" is no
    // match, and the search goes on.
    return parameter.size() > key.size() && std::equal(key.begin(), key.end(), parameter.begin(), [](char a, char b) {
               return foldAsciiCase(a) == foldAsciiCase(b);
           });
}

} // namespace

void setCommandLine(std::vector<std::string> parameters) {
    commandLine() = std::move(parameters);
}

std::string getOption(const std::string& key, const std::string& defaultValue) {
    return getOption(commandLine(), key, defaultValue);
}

std::string getOption(const std::vector<std::string>& parameters, const std::string& key,
                      const std::string& defaultValue) {
    for (const auto& parameter : parameters) {
        if (startsWithKey(parameter, key)) {
            // The first match wins: "mf:+" before "mf:-" gives "+".
            return parameter.substr(key.size(), cMaxOptionValue);
        }
    }
    return defaultValue;
}

} // namespace lumbra
