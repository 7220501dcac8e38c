// What the command-line programs share: their name, the usage error, the yes/no question
// before an update, and how the station cancels a worker's run on Windows.
#pragma once
#include <istream>
#include <ostream>
#include <string>

#include "operator/uRunControl.h"

namespace lumbra {

constexpr const char* cCliProgram = "lumbra-update-cli";
// Exit status of a command line that is not valid.
constexpr int cExitUsage = 2;
// Exit status of the station when a finished run's record could not be written to its
// results log, whatever the runs' outcome.
constexpr int cExitRecordLost = 3;

// "<program>: <message>" on err; returns cExitUsage.
int usageError(std::ostream& err, const std::string& program, const std::string& message);

// Asks the question on err ("Confirm<scope>: <line1>", "<line2> [y/N] ") and reads one line
// from in: "y" or "yes" in any case proceeds, anything else (or no line) does not.
bool confirmedOnTerminal(std::istream& in, std::ostream& err, const Question& question, const std::string& scope = "");

// The event through which the station cancels the run of its worker with this process id
// on Windows: the station holds it from the worker's start and sets it, the updater waits
// for it besides the console's Ctrl events (a worker may have no console to get them on).
std::string workerCancelEventName(unsigned long processId);

} // namespace lumbra
