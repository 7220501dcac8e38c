/*
 * Turns the command line into CliOptions with a CLI11 parser and then applies the rules that
 * depend on the command. parseCliOptions first turns away empty inline values, then parses,
 * settles the command, refuses options that do not belong to it, and last looks for the port in
 * the environment. Each step relies on the ones before it, and the first error ends the parse with
 * a status. applyCliRunFlags later copies the options into the global flags of the run.
 */
#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cmdline/CommandLine.h"
#include "cmdline/OptionChecks.h"
#include "engine/uRunFlags.h"

namespace lumbra {

namespace {

// The names come in the order of these tests, not in the order typed. fileGiven is set after the
// parse, so the list is complete only once parseCliOptions has succeeded.
std::vector<std::string> internalNames(const CliOptions& options) {
    std::vector<std::string> given;
    if (options.fileGiven)
        given.emplace_back("--file");
    if (options.infoOnly)
        given.emplace_back("--info-only");
    if (options.noCheckClass)
        given.emplace_back("--no-check-class");
    if (options.noCheckPlatform)
        given.emplace_back("--no-check-platform");
    if (options.noCheckFirmware)
        given.emplace_back("--no-check-firmware");
    return given;
}

int usageError(const std::string& message) {
    // The qualified name is needed: unqualified, the lookup would stop at this one-argument
    // function and not reach the one that takes the stream and the program name.
    return lumbra::usageError(std::cerr, cCliProgram, message);
}

const char* commandName(CliCommand command) {
    switch (command) {
    case CliCommand::update: return "update";
    case CliCommand::list: return "list";
    case CliCommand::info: return "info";
    case CliCommand::verify: return "verify";
    }
    // For a value outside the enumerators; the default command stands in.
    return "update";
}

} // namespace

// Replaces the first {interrupts} in the meaning with the platform's wording; a meaning without
// the placeholder is returned unchanged.
std::string exitCodeMeaning(const ExitCode& code, const PlatformWords& words) {
    constexpr std::string_view cInterrupts = "{interrupts}";
    std::string meaning = code.meaning;
    if (const size_t at = meaning.find(cInterrupts); at != std::string::npos)
        meaning.replace(at, cInterrupts.size(), words.interrupts);
    return meaning;
}

std::string exitCodesText(const PlatformWords& words) {
    std::string text = "Exit status:\n";
    // The padding lines up the meanings behind one-digit and two-digit codes: 2 is followed by
    // three spaces and 10 by two, so both texts start in the same column.
    for (const ExitCode& code : cExitCodes)
        text += "  " + std::to_string(code.status) + std::string(code.status < 10 ? "   " : "  ") +
                exitCodeMeaning(code, words) + "\n";
    return text;
}

std::vector<std::string> CliOptions::internalOptionsGiven() const {
    return internalNames(*this);
}

std::optional<int> parseCliOptions(int argc, const char* const* argv, CliOptions& options) {
    // std::min(argc, 1) skips the program's name, yet leaves an empty range instead of a reversed
    // one when argc is 0.
    if (const auto empty = emptyInlineValue(std::vector<std::string>(argv + std::min(argc, 1), argv + argc)))
        return usageError(*empty + "\n" + helpHintLine(cCliProgram));
    CLI::App app{"Replaces the firmware of a Lumbra data logger through a serial port.", cCliProgram};
    useUsageErrorTexts(app);
    app.set_version_flag("--version", std::string(cCliProgram) + " " + LUMBRA_VERSION);
    // LUMBRA_PORT is read after parsing, in UTF-8 (the option's own environment lookup
    // would take it in the ANSI code page on Windows).
    auto* port = app.add_option("-p,--port", options.port,
                                std::string("Serial port of the logger (") + platformWords().portForms +
                                    "; default: the environment variable LUMBRA_PORT)")
                     ->check(notEmpty());
    app.add_flag("--json", options.json, "Write JSON objects to stdout instead of report lines");
    app.add_flag("-q,--quiet", options.quiet, "No Progress lines on stdout");
    // The option pointers are kept because the command is known only after the parse; their counts
    // then tell which of them were given.
    std::vector<CLI::Option*> updateOnly = {
        app.add_flag("--format-memory", options.formatMemory, "Format the measurement memory after the update"),
        app.add_flag("-y,--yes", options.yes, "Answer the confirmation with yes (needed without a terminal)"),
        app.add_flag("--if-older", options.ifOlder,
                     "Update only a logger that runs an older version of the image's class (or its bootloader)"),
    };
    // Options of the runs against the logger's bootloader: the update and the verify.
    std::vector<CLI::Option*> runOptions = {
        app.add_option("--max-restarts", options.maxRestarts,
                       "Automatic restarts after communication or programming errors before giving up (0 to " +
                           std::to_string(cMaxRestartsLimit) + ")")
            ->check(wholeNumberIn(0, cMaxRestartsLimit))
            ->capture_default_str(),
    };
    // Each option of this group also goes into updateOnly or runOptions, so that the check by
    // command covers it. A new one left out of both lists would be accepted by every command.
    auto* internal = app.add_option_group("Internal service mode");
    auto* file =
        internal->add_option("--file", options.file, "Update (or verify) from this image file")->check(notEmpty());
    updateOnly.push_back(internal->add_flag("--info-only", options.infoOnly, "Stop once the logger's info is read"));
    runOptions.push_back(
        internal->add_flag("--no-check-class", options.noCheckClass, "Do not match the logger's update class"));
    runOptions.push_back(
        internal->add_flag("--no-check-platform", options.noCheckPlatform, "Do not match the logger's platform"));
    runOptions.push_back(
        internal->add_flag("--no-check-firmware", options.noCheckFirmware, "Do not check the running firmware"));
    runOptions.push_back(file);

    // With fallthrough, options of the main parser may also stand behind the command: "list
    // --json" means the same as "--json list".
    auto* update = app.add_subcommand("update", "Update the logger's firmware (the default command)")->fallthrough();
    auto* list = app.add_subcommand("list", "List the serial ports of the system")->fallthrough();
    auto* info = app.add_subcommand("info", "Identify the logger and compare its firmware with the built-in image")
                     ->fallthrough();
    auto* verify =
        app.add_subcommand("verify", "Compare the logger's program memory with the image an update would write, "
                                     "without changing it; the logger is left running what it ran")
            ->fallthrough();
    // Run by main before these options are parsed; listed here for the help.
    auto* station =
        app.add_subcommand("station", std::string("Update many loggers at once, each in a worker process (\"") +
                                          cCliProgram + " station --help\")");
    // Whatever follows station is accepted here, so that the parse gets as far as the message
    // below instead of ending on an option it does not know.
    station->allow_extras();
    // No command is allowed and means update; two are refused.
    app.require_subcommand(0, 1);
    app.footer(exitCodesText());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the error. It returns 0 for the first two; the
        // various error codes of CLI11 all become cExitUsage.
        const int status = app.exit(e);
        return status == 0 ? 0 : cExitUsage;
    }
    if (station->parsed())
        return usageError("station: give it as the first argument (" + std::string(cCliProgram) + " station --help)");
    options.fileGiven = file->count() > 0;
    // The update command and no command at all both end in the last case.
    options.command = list->parsed()     ? CliCommand::list
                      : info->parsed()   ? CliCommand::info
                      : verify->parsed() ? CliCommand::verify
                                         : CliCommand::update;
    (void)update;

    if (options.command != CliCommand::update) {
        // verify refuses just the update's own options, while list and info refuse the run options
        // as well: --max-restarts passes with verify but not with info.
        std::vector<CLI::Option*> refused = updateOnly;
        if (options.command != CliCommand::verify)
            refused.insert(refused.end(), runOptions.begin(), runOptions.end());
        // count() is the number of times an option was given, so the default of maxRestarts does
        // not get list or info refused.
        for (const CLI::Option* option : refused)
            if (option->count() > 0)
                return usageError(option->get_name() + ": not an option of the " + commandName(options.command) +
                                  " command");
    }
    // A port on the command line wins, and the variable is then not read. An unset variable leaves
    // the port empty for the next test.
    if (port->count() == 0)
        options.port = environmentText("LUMBRA_PORT").value_or("");
    if (options.command != CliCommand::list && options.port.empty())
        return usageError("no port given: pass -p/--port PORT or set LUMBRA_PORT");
    return std::nullopt;
}

// Has to be called before the run starts, as it sets globals. The --file option selects the file
// mode only when internalMode is set; the three check flags are the negated options in either
// mode.
void applyCliRunFlags(const CliOptions& options, bool internalMode) {
    gFormatMemory = options.formatMemory;
    gFileMode = internalMode ? (options.fileGiven ? cFileModeFiles : cFileModeInternal) : cFileModeNormal;
    gCheckClass = !options.noCheckClass;
    gCheckPlatform = !options.noCheckPlatform;
    gCheckFirmware = !options.noCheckFirmware;
}

} // namespace lumbra
