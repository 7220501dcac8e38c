// The exit statuses of lumbra-update-cli with their meanings: the help's footer, the README,
// the manual page and the Windows readme list the same. Those of the failures come from the
// failure table (operator/FailureTable.h).
#pragma once
#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "cmdline/CommandLine.h"
#include "cmdline/PlatformWords.h"
#include "operator/FailureTable.h"

namespace lumbra {

struct ExitCode {
    int status;
    const char* meaning;
};

// The statuses that no failure code ends with.
// clang-format off
inline constexpr ExitCode cRunExitCodes[] = {
    {cExitDone,  "the update completed; info: the logger answered; --if-older: already up to date; verify: the memory equals the image"},
    {cExitFatal, cFatalFailure.meaning},
    {cExitUsage, "the command line is not valid; nothing was sent to the logger"},
    {cExitRecordLost, "station: a run's record could not be written to the results log (stderr says why and shows the record)"},
};
// clang-format on

// The failures with a status line of their own.
inline constexpr size_t cListedFailures =
    std::count_if(std::begin(cFailures), std::end(cFailures), [](const Failure& failure) { return failure.meaning; });

// Every status in ascending order: those above, then one per failure that lists its own.
inline constexpr auto cExitCodes = [] {
    std::array<ExitCode, std::size(cRunExitCodes) + cListedFailures> codes{};
    auto next = std::copy(std::begin(cRunExitCodes), std::end(cRunExitCodes), codes.begin());
    for (const Failure& failure : cFailures)
        if (failure.meaning)
            *next++ = {failure.exitStatus, failure.meaning};
    return codes;
}();

// The meaning of code with "{interrupts}" in the words of a system.
std::string exitCodeMeaning(const ExitCode& code, const PlatformWords& words);
// "Exit status:" and one line per status, as the help's footer shows them.
std::string exitCodesText(const PlatformWords& words = platformWords());

} // namespace lumbra
