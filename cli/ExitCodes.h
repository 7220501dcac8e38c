// The exit statuses of lumbra-update-cli with their meanings: the help's footer, the README,
// the manual page and the Windows readme list the same.
#pragma once
#include <string>

#include "cmdline/PlatformWords.h"

namespace lumbra {

struct ExitCode {
    int status;
    const char* meaning;
};

// clang-format off
inline constexpr ExitCode cExitCodes[] = {
    {0,  "the update completed; info: the logger answered; --if-older: already up to date; verify: the memory equals the image"},
    {1,  "a fatal exception ended the run"},
    {2,  "the command line is not valid; nothing was sent to the logger"},
    {10, "the serial port could not be opened (the next line on stderr says why)"},
    {11, "reading from or writing to the serial port failed"},
    {20, "cancelled ({interrupts}, or the confirmation not given)"},
    {30, "the logger did not answer (after the allowed restarts)"},
    {40, "no update is available for the firmware the logger runs"},
    {41, "the logger reported an error"},
    {42, "the image's last line is wrong"},
    {43, "an image line could not be converted"},
    {44, "programming failed after the allowed restarts"},
    {45, "the logger did not start the new firmware"},
    {46, "the logger sent an invalid answer"},
    {47, "no image fits the logger"},
    {48, "the image holds no data record; the logger was left as it was"},
    {50, "verify: the memory differs from the image (an update mends it)"},
    {51, "verify: the logger's bootloader cannot read its memory"},
    {52, "verify: part of the image lies beyond what the bootloader can read; the rest is equal"},
    {60, "formatting the measurement memory failed"},
    {70, "only the update info was read (--info-only)"},
};
// clang-format on

// The meaning of code with "{interrupts}" in the words of a system.
std::string exitCodeMeaning(const ExitCode& code, const PlatformWords& words);
// "Exit status:" and one line per status, as the help's footer shows them.
std::string exitCodesText(const PlatformWords& words = platformWords());

} // namespace lumbra
