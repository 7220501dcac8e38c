/*
 * Gives programs on Windows the Windows set of words.
 */
#include "cmdline/PlatformWords.h"

namespace lumbra {

const PlatformWords& platformWords() {
    return cWindowsWords;
}

} // namespace lumbra
