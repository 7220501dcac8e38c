/*
 * Selects the Windows wording for port names and interrupts.
 */
#include "cli/PlatformWords.h"

const PlatformWords& platformWords() {
    return cWindowsWords;
}
