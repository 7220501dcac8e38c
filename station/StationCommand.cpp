/*
 * Turns the subcommand's arguments into one station run: the options are parsed, the operator
 * confirms what an update will do, and a setup holding the worker command and the output streams
 * goes to runStation, whose result becomes the exit status. Every step before that can end the
 * command early with a status of its own.
 */
#include "station/StationCommand.h"

#include <iostream>

#include "cmdline/CommandLine.h"
#include "engine/uExceptions1V0.h"
#include "engine/uRunFlags.h"
#include "operator/FailureTable.h"
#include "station/Station.h"
#include "station/Terminal.h"
#include "station/Workers.h"

namespace lumbra {

int runStationCommand(int argc, char** argv) {
    StationOptions options;
    if (const auto status = parseStationOptions(argc, argv, options, std::cout, std::cerr))
        return *status;
    gFormatMemory = options.formatMemory;
    // A verify leaves the question empty, so it needs neither --yes nor a terminal.
    const auto question = options.verify ? std::nullopt : updateQuestion(options.formatMemory, cFileModeNormal);
    if (question && !options.yes) {
        if (!inputIsTerminal())
            return usageError(std::cerr, cStationProgram,
                              "the station needs a confirmation: run it on a terminal or pass --yes");
        if (!confirmedOnTerminal(std::cin, std::cerr, *question, " for every logger the station updates")) {
            std::cerr << cStationProgram << ": station not started\n";
            return failureExitStatus(cEX_CANCELLED);
        }
    }
    StationSetup setup;
    const std::string program = thisProgram(argv[0]);
    setup.worker = options.verify ? verifyCommand(program) : updateCommand(program, options);
    setup.out = &std::cout;
    setup.err = &std::cerr;
    setup.terminal = outputIsTerminal();
    // The width is asked for only on a terminal; into a file or pipe it stays 0.
    setup.columns = setup.terminal ? outputColumns() : 0;
    return runStation(options, setup);
}

} // namespace lumbra
