// lumbra-update-cli: updates or verifies a Lumbra logger from a terminal or a script.
#include <atomic>
#include <iostream>
#include <string>

#include "base/OutsideText.h"
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/CliUpdater.h"
#include "cli/Console.h"
#include "cli/SignalWatcher.h"
#include "cmdline/CommandLine.h"
#include "engine/Cancel.h"
#include "engine/Clock.h"
#include "engine/ImageRecords.h"
#include "engine/uExceptions1V0.h"
#include "engine/uRunFlags.h"
#include "operator/FailureTable.h"
#include "operator/SessionGuard.h"
#include "operator/Settings.h"
#include "operator/uRunControl.h"
#include "operator/uStartup.h"
#include "station/StationCommand.h"

namespace lumbra {

namespace {

int usageError(const std::string& message) {
    return lumbra::usageError(std::cerr, cCliProgram, message);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

} // namespace lumbra

int main(int systemArgc, char** systemArgv) {
    using namespace lumbra;
    // A closed stdout (| head) must not end a run half-way: writes then fail instead.
    ignoreClosedOutput();
    useUtf8Output();
    ProgramArguments arguments = programArguments(systemArgc, systemArgv);
    const int argc = arguments.argc();
    char** argv = arguments.argv();
    if (argc > 1 && std::string(argv[1]) == "station")
        return runStationCommand(argc - 1, argv + 1);

    CliOptions options;
    if (const auto status = parseCliOptions(argc, argv, options))
        return *status;
    if (options.command == CliCommand::list)
        return runList(options, std::cout);
    if (options.command == CliCommand::info) {
        std::atomic<bool> interrupted{false};
        const auto watcher = watchInterrupts(interrupted);
        gCancel = false;
        return runInfo(options, std::cout, std::cerr);
    }

    const bool internalMode = readInternalMode(*defaultUserSettings());
    if (const auto given = options.internalOptionsGiven(); !internalMode && !given.empty())
        return usageError(joined(given) + ": available in the internal service mode only");
    applyCliRunFlags(options, internalMode);
    const ConsoleStreams console = prepareConsole(options.json);

    // The bar is drawn only where nothing else can write between its redraws.
    const bool barOnStderr = console.errorInteractive && !stdoutMayShareTheTerminal();
    std::atomic<bool> interrupted{false};
    CliUpdater updater(options, std::cout, std::cerr, barOnStderr, interrupted, console.liveBar);
    // A session that ends anyway during the run cancels it, as an interrupt does.
    const auto guard = defaultSessionGuard([&updater, &interrupted] {
        interrupted = true;
        requestCancel();
        updater.waitUntilFinished();
    });
    updater.guardWith(*guard);
    try {
        const bool fileLoaded = updater.prepareImageSource(options.fileGiven ? options.file : "");
        if (options.fileGiven && !fileLoaded)
            return usageError("cannot load the image file \"" + shownText(options.file) +
                              "\" (missing, unreadable or its header is not valid)");
    } catch (const EImageRefused& e) {
        return usageError(e.what()); // the text the window shows
    } catch (const std::exception& e) {
        // The reason may quote the file's own text.
        return usageError(shownText("cannot load the image file \"" + options.file + "\": " + e.what()));
    }

    if (options.command == CliCommand::verify) {
        updater.announce(tCMD_VERIFY);
        const auto watcher = watchInterrupts(interrupted);
        return updater.run(tCMD_VERIFY); // changes nothing: no question asked
    }

    updater.announce(tCMD0);
    if (options.ifOlder) {
        const auto watcher = watchInterrupts(interrupted);
        gCancel = false;
        if (const auto status = skipUnlessOlder(options, std::cout, std::cerr))
            return *status;
        if (interrupted)
            return failureExitStatus(cEX_CANCELLED);
    }

    // "Update" asks first; an image file is taken without a question, like the File button.
    const auto question = options.fileGiven ? std::nullopt : updateQuestion(gFormatMemory, gFileMode);
    if (question && !options.yes) {
        if (!console.inputInteractive)
            return usageError("this update needs a confirmation: run it on a terminal or pass --yes");
        if (!confirmedOnTerminal(std::cin, std::cerr, *question)) {
            std::cerr << cCliProgram << ": update not started\n";
            return failureExitStatus(cEX_CANCELLED);
        }
    }

    const auto watcher = watchInterrupts(interrupted);
    return updater.run(tCMD0);
}
