// Notification codes and the posting service that carries them from a worker to its
// receiver (a window, the command-line updater, a test). A window handle is a 32-bit
// number naming a registered receiver. Posting never blocks and keeps the order.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/Win32Names.h"

namespace lumbra {

constexpr int32_t cNT_DONE = 0;
constexpr int32_t cNT_PROGRESS = 1;
constexpr int32_t cNT_ERROR = 10;
constexpr int32_t cNT_PROGRAM_LINE = 11;
constexpr int32_t cNT_CONVERT_LINE = 12;
constexpr int32_t cNT_COMM_RETRY = 13;
constexpr int32_t cNT_CLASS = 20;
constexpr int32_t cNT_VERSION = 21;
constexpr int32_t cNT_PLATFORM = 22;
constexpr int32_t cNT_PRINT = 23;
constexpr int32_t cNT_INFO = 24;
constexpr int32_t cNT_UPDATE_CLASS = 25;
constexpr int32_t cNT_UPDATE = 26;
constexpr int32_t cNT_CHECK = 27;
constexpr int32_t cNT_FORMAT = 31;
constexpr int32_t cNT_VECTOR_TABLE = 40;
// Verify: the chosen image is compared (value: the run command); a block that differs or
// that the bootloader cannot read (value: its memory address, only the first few); the
// counts of blocks read, differing and unreadable; the application is started again.
constexpr int32_t cNT_VERIFY = 50;
constexpr int32_t cNT_BLOCK_DIFFERS = 51;
constexpr int32_t cNT_BLOCK_UNREADABLE = 52;
constexpr int32_t cNT_BLOCKS_READ = 53;
constexpr int32_t cNT_BLOCKS_DIFFER = 54;
constexpr int32_t cNT_BLOCKS_UNREADABLE = 55;
constexpr int32_t cNT_RESTART_APPLICATION = 56;

// The low 16 bits of a notification value: a class, platform or print code.
constexpr uint16_t low16(int32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

// Called on the posting thread; must return promptly (queue the message, never wait) and
// must not itself register, unregister or post.
using Receiver = std::function<void(uint32_t msg, int32_t wParam, int32_t lParam)>;

// Returns a handle (never 0) naming the receiver until it is unregistered.
int32_t registerReceiver(Receiver receiver);
// Once this returns, the receiver is not called any more.
void unregisterReceiver(int32_t hWindow);
// Hands the message to the receiver of hWindow. False when no receiver has that handle or
// the receiver threw.
bool postMessage(int32_t hWindow, uint32_t msg, int32_t wParam, int32_t lParam);

} // namespace lumbra
