// Run flags: set at start-up (and gInfoOnly at every start of a run) on the window thread,
// read by the worker. Atomic so that the worker's reads never race a window write.
#pragma once
#include <atomic>
#include <cstdint>

namespace lumbra {

extern std::atomic<bool> gCheckClass;      // image class must equal the logger's class
extern std::atomic<bool> gCheckPlatform;   // image platform must equal the logger's platform
extern std::atomic<bool> gCheckFirmware;   // the running application must be Lumbra 1.x
extern std::atomic<bool> gFormatMemory;    // format the measurement memory after the update
extern std::atomic<int32_t> gFileMode;     // 0 normal, 1 internal mode, 2 with image files
extern std::atomic<bool> gInfoOnlyAllowed; // the procedure supports stopping after the info
extern std::atomic<bool> gInfoOnly;        // stop this run once the logger's info is read

constexpr int32_t cFileModeNormal = 0;
constexpr int32_t cFileModeInternal = 1;
constexpr int32_t cFileModeFiles = 2;

// Puts the flags that start-up and runs write back to their initial values (tests).
// gInfoOnlyAllowed is left alone: it belongs to the update procedure, not to start-up.
void resetRunFlags();

} // namespace lumbra
