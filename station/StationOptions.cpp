/*
 * Reads the station's command line into StationOptions and builds the argument list that each
 * worker process is started with. Parsing either fills the options and returns nothing, or writes
 * help or an error and returns the status to end with. The worker side is split in two:
 * updateCommand and verifyCommand fix what is the same for every port, and WorkerCommand::argv
 * puts in the port.
 */
#include "station/StationOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cmdline/CommandLine.h"
#include "cmdline/OptionChecks.h"
#include "cmdline/PlatformWords.h"

namespace lumbra {

const std::string cStationProgram = std::string(cCliProgram) + " station";

namespace {

std::string watchHelp(const PlatformWords& words) {
    return std::string("Keep running: update each logger as its converter appears (an interrupt ends it: ") +
           words.interrupts + ")";
}

std::string exitStatusHelp(const PlatformWords& words) {
    return std::string("Exit status: with --once 0 when every logger was updated (--verify: its memory equals the "
                       "image), 1 when one or more were not; 2 for a usage error; 3 when a run's record could not be "
                       "written to the "
                       "results log (stderr says why and shows the record); 20 when an interrupt (") +
           words.interrupts +
           ") cancelled runs in progress (those loggers can be updated again). --watch ends on an interrupt with 0 "
           "when no run was in progress.";
}

} // namespace

std::optional<int> parseStationOptions(int argc, const char* const* argv, StationOptions& options, std::ostream& out,
                                       std::ostream& err, const PlatformWords& words) {
    // argv[0] is skipped; std::min keeps the range empty, not reversed, when argc is 0.
    if (const auto empty = emptyInlineValue(std::vector<std::string>(argv + std::min(argc, 1), argv + argc)))
        return usageError(err, cStationProgram, *empty + "\n" + helpHintLine(cStationProgram));
    CLI::App app{"Updates many Lumbra loggers at once, each in a worker process of its own.", cStationProgram};
    useUsageErrorTexts(app);
    app.footer(exitStatusHelp(words));
    // A vector option would otherwise swallow every plain word after it; this way each --port
    // takes one value and is repeated for more.
    app.add_option("--port", options.ports, "Serial port of a logger (repeatable); without it the port list")
        ->allow_extra_args(false)
        ->check(notEmpty());
    auto* once = app.add_flag("--once", options.once, "Update the ports once and end when all are done");
    auto* watch = app.add_flag("--watch", options.watch, watchHelp(words));
    once->excludes(watch);
    app.add_flag("--all-usb", options.allUsb, "Watch every USB serial port, not only the converters' ports");
    app.add_option("--max-parallel", options.maxParallel,
                   "Updates at once, 1 to " + std::to_string(cMaxParallelLimit) + " (default: all)")
        ->check(wholeNumberIn(1, cMaxParallelLimit));
    app.add_flag("-y,--yes", options.yes, "Answer the confirmation with yes (needed without a terminal)");
    app.add_flag("--json", options.json, "Write JSON objects: every worker's events with its port, and the station's");
    auto* format =
        app.add_flag("--format-memory", options.formatMemory, "Format the measurement memory after each update");
    app.add_flag("--verify", options.verify,
                 "Compare each logger's memory with the image instead of updating it (changes nothing, asks nothing)")
        ->excludes(format);
    app.add_option("--log", options.logPath, "Append one line per finished run to this file (CSV; .jsonl: JSON lines)")
        ->check(notEmpty());
    // The rules CLI11 is not told as option checks are thrown as its own error type, so they leave
    // through the same handler as errors found while parsing.
    try {
        app.parse(argc, argv);
        if (!options.once && !options.watch)
            throw CLI::ValidationError("--once or --watch is required");
        if (options.once && options.ports.empty())
            throw CLI::ValidationError("--once needs at least one --port");
        if (const auto repeated = repeatedValue("--port", options.ports))
            throw CLI::ValidationError(*repeated);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help as a ParseError too: exit prints the help and gives 0, which is
        // kept. Its other codes all become cExitUsage.
        const int status = app.exit(e, out, err);
        return status == 0 ? 0 : cExitUsage;
    }
    return std::nullopt;
}

// For port COM3 a verify gives: program verify --port COM3 --json. An update has nothing leading
// and gives: program --port COM3 --yes --json, with --format-memory last when chosen.
std::vector<std::string> WorkerCommand::argv(const std::string& port) const {
    std::vector<std::string> args = {program};
    args.insert(args.end(), leading.begin(), leading.end());
    args.insert(args.end(), {"--port", port});
    args.insert(args.end(), trailing.begin(), trailing.end());
    return args;
}

// Workers get --yes because the operator is asked once for the whole station, not once per logger.
// Of the options only formatMemory is read here.
WorkerCommand updateCommand(const std::string& program, const StationOptions& options) {
    WorkerCommand command{program, {}, {"--yes", "--json"}};
    if (options.formatMemory)
        command.trailing.emplace_back("--format-memory");
    return command;
}

WorkerCommand verifyCommand(const std::string& program) {
    return WorkerCommand{program, {"verify"}, {"--json"}, true};
}

} // namespace lumbra
