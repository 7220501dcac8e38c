/*
 * Builds validators for the CLI11 library and rewords its errors. A validator accepts a value by
 * returning an empty string and refuses it by returning the error text; the two checks over
 * argument lists return nothing when they find no fault. useUsageErrorTexts routes an app's errors
 * through usageErrorText, which chooses by the error's type and, for a wrong value count, by the
 * library's own wording.
 */
#include "cmdline/OptionChecks.h"

#include <algorithm>
#include <charconv>

namespace lumbra {

namespace {

// How the library words a value count that is too small or too large (ArgumentMismatch).
constexpr std::string_view cTooFew = ": At least ";
constexpr std::string_view cTooMany = ": At Most ";
constexpr std::string_view cMissing = " missing";

std::string mismatchText(const std::string& text) {
    const size_t colon = text.find(": ");
    if (colon == std::string::npos)
        return text;
    const std::string name = text.substr(0, colon);
    // The phrase must start at the first colon: "--port: At Most 1 required" becomes "--port:
    // given more than once".
    if (text.find(cTooMany) == colon)
        return name + ": given more than once";
    if (text.find(cTooFew) == colon || text.ends_with(cMissing))
        return name + " needs a value";
    return text;
}

} // namespace

CLI::Validator wholeNumberIn(int min, int max) {
    const auto check = [min, max](const std::string& text) -> std::string {
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // stop == end refuses trailing text such as "12x", and a number too large for int sets
        // error.
        if (error == std::errc() && stop == end && value >= min && value <= max)
            return {};
        return "\"" + text + "\" is not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    };
    return CLI::Validator(check, std::to_string(min) + ".." + std::to_string(max), "");
}

CLI::Validator notEmpty() {
    return CLI::Validator([](const std::string& text) { return text.empty() ? "the value is empty" : ""; }, "", "");
}

std::optional<std::string> emptyInlineValue(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        // The first '=' must be the last character: "--port=" is caught, "--a=b=" is not, and
        // "--=" is too short.
        if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.find('=') == arg.size() - 1)
            return arg.substr(0, arg.size() - 1) + ": the value is empty";
    }
    return std::nullopt;
}

std::optional<std::string> repeatedValue(const std::string& option, const std::vector<std::string>& values) {
    for (auto it = values.begin(); it != values.end(); ++it)
        if (std::find(values.begin(), it, *it) != it)
            return option + " " + *it + ": given more than once";
    return std::nullopt;
}

std::string usageErrorText(const CLI::Error& e) {
    const std::string text = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e))
        if (const size_t colon = text.find(": "); colon != std::string::npos)
            return "unknown argument " + text.substr(colon + 2);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
        return mismatchText(text);
    return text;
}

std::string helpHintLine(const std::string& program) {
    return "Run \"" + program + " --help\" for the usage.";
}

void useUsageErrorTexts(CLI::App& app) {
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        const std::string program = failed->get_name();
        return program + ": " + usageErrorText(e) + "\n" + helpHintLine(program) + "\n";
    });
}

} // namespace lumbra
