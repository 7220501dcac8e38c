/*
 * Defines the run flags with their start values and the reset that restores them.
 */
#include "engine/uRunFlags.h"

namespace lumbra {

std::atomic<bool> gCheckClass{true};
std::atomic<bool> gCheckPlatform{true};
std::atomic<bool> gCheckFirmware{true};
std::atomic<bool> gFormatMemory{false};
std::atomic<int32_t> gFileMode{cFileModeNormal};
// Constant-initialized, so it cannot undo the true that uLumbraCommThread.cpp assigns during
// start-up.
std::atomic<bool> gInfoOnlyAllowed{false};
std::atomic<bool> gInfoOnly{false};

void resetRunFlags() {
    gCheckClass = true;
    gCheckPlatform = true;
    gCheckFirmware = true;
    gFormatMemory = false;
    gFileMode = cFileModeNormal;
    gInfoOnly = false;
}

} // namespace lumbra
