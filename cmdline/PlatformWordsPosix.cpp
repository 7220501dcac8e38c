/*
 * Gives programs on POSIX systems the POSIX set of words.
 */
#include "cmdline/PlatformWords.h"

namespace lumbra {

const PlatformWords& platformWords() {
    return cPosixWords;
}

} // namespace lumbra
