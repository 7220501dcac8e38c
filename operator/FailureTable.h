// One row per failure code (cEX_*): the exit status a command-line program ends with, that
// status's line in the help, and the text the run is reported with and where it shows.
// The help's exit codes (cli/ExitCodes.h) and the notification handler's texts come from here.
#pragma once
#include <cstdint>

#include "engine/uExceptions1V0.h"

namespace lumbra {

// Exit status of a run that completed, and of one that ended in a fatal exception.
constexpr int cExitDone = 0;
constexpr int cExitFatal = 1;

// Where a text of the run shows: report lines, the status line, a notice.
enum TextOutput : unsigned { toReport = 1, toStatus = 2, toNotice = 4 };
constexpr unsigned toAll = toReport | toStatus | toNotice;

struct Failure {
    int32_t code;
    int exitStatus;
    const char* meaning; // in the help; "{interrupts}" stands for the system's words; nullptr:
                         // the status is listed by the row before
    const char* text;    // "%s" stands for the port name; nullptr: no text of its own
    unsigned outputs;    // TextOutput bits
};

// clang-format off
inline constexpr Failure cFailures[] = {
    {cEX_PORT_NOT_READY,  10, "the serial port could not be opened (the next line on stderr says why)",
     "Aborted because serial port \"%s\" is not ready!", toAll},
    {cEX_PORT_IO,         11, "reading from or writing to the serial port failed",
     "Aborted because error when reading/writing to serial port!", toAll},
    {cEX_CANCELLED,       20, "cancelled ({interrupts}, or the confirmation not given)",
     "Process cancelled!", toAll},
    {cEX_CANCELLED_STARTED, 20, nullptr,
     "Process cancelled! The firmware was started; only its check was cancelled.", toAll},
    // A communication failure repeats the run; the run reports that, and the caller the end.
    {cEX_NO_ANSWER,       30, "the logger did not answer (after the allowed restarts)",
     nullptr, 0},
    {cEX_NO_UPDATE,       40, "no update is available for the firmware the logger runs",
     "Aborted because no update is available for this logger!", toAll},
    {cEX_LOGGER_ERROR,    41, "the logger reported an error",
     "Aborted because the logger is not ready!", toAll},
    {cEX_LAST_LINE,       42, "the image's last line is wrong",
     "Aborted because last line is wrong !", toAll},
    {cEX_CONVERSION,      43, "an image line could not be converted",
     "Aborted because conversion error!", toNotice},
    {cEX_PROGRAMMING,     44, "programming failed after the allowed restarts",
     "Repeat because programming error!", toReport | toStatus},
    {cEX_UPDATE_FAILED,   45, "the logger did not start the new firmware",
     "Update was not successfull!", toAll},
    {cEX_INVALID_ANSWER,  46, "the logger sent an invalid answer",
     "Aborted because the logger transmitted an invalid answer!", toAll},
    {cEX_NO_IMAGE,        47, "no image fits the logger",
     "There is no update available or the logger has another update ID!", toAll},
    {cEX_EMPTY_IMAGE,     48, "the image holds no data record; the logger was left as it was",
     "Aborted because the image holds no data record!", toAll},
    {cEX_IMAGE_REFUSED,   49, "the image would harm the logger (records that clash or lie beyond its memory); the logger was left as it was",
     "Aborted because the image would harm the logger!", toAll},
    {cEX_MEMORY_DIFFERS,  50, "verify: the memory differs from the image (an update mends it)",
     "The logger's memory differs from the image: an update will mend it.", toAll},
    {cEX_CANNOT_VERIFY,   51, "verify: the logger's bootloader cannot read its memory",
     "This logger's bootloader cannot read its memory: it cannot be verified.", toAll},
    {cEX_PARTLY_VERIFIED, 52, "verify: part of the image lies beyond what the bootloader can read; the rest is equal",
     "Part of the image lies beyond what the bootloader can read: verified in part only.", toAll},
    {cEX_FORMAT_FAILED,   60, "formatting the measurement memory failed",
     "Format was not successfull!", toAll},
    {cEX_INFO_ONLY,       70, "only the update info was read (--info-only)",
     "Only read update info!", toAll},
};
// clang-format on

// What stands for every code without a text of its own.
inline constexpr Failure cFatalFailure = {0, cExitFatal, "a fatal exception ended the run",
                                          "Fatal Exception has occurred!", toAll};

// The row of code; nullptr for a code without one.
const Failure* findFailure(int32_t code);
// The row of code when it has a text of its own, else cFatalFailure.
const Failure& reportedFailure(int32_t code);
// The exit status of a run that ended with the failure code: the row's, else cExitFatal.
int failureExitStatus(int32_t code);
// Whether the failure code is a cancel (before or after the start record went out).
bool isCancelFailure(int32_t code);

} // namespace lumbra
