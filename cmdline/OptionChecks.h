// The checks of option values that the command-line programs and the station window share,
// and the argument library's errors in their words.
#pragma once
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lumbra {

// Accepts a whole number from min to max, written in decimal digits; otherwise
// "\"<text>\" is not a whole number from <min> to <max>".
CLI::Validator wholeNumberIn(int min, int max);

// Refuses an empty value: "the value is empty".
CLI::Validator notEmpty();

// "--name=" with nothing after the '=' (the library would take the next argument as the
// value): "--name: the value is empty". Arguments after "--" are not looked at.
std::optional<std::string> emptyInlineValue(const std::vector<std::string>& args);

// A value of a repeatable option given more than once: "<option> <value>: given more than once".
std::optional<std::string> repeatedValue(const std::string& option, const std::vector<std::string>& values);

// The library's error in the programs' words: "unknown argument X", "--name needs a value",
// "--name: given more than once"; any other as the library words it.
std::string usageErrorText(const CLI::Error& e);

// The line after a usage error that names the program's help.
std::string helpHintLine(const std::string& program);

// Makes the app report a usage error as "<app's name>: <text>" and a line naming its help.
void useUsageErrorTexts(CLI::App& app);

} // namespace lumbra
