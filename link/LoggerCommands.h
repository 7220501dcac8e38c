// Command numbers, sub-steps and guard bytes that the logger's application and bootloader
// understand. cFC_WAKE (the all-zero frame) lives with the frame exchange in uCommThread.h.
#pragma once
#include <cstdint>

namespace lumbra {

// Command frames (byte 0 = command | cCommandFrameFlag).
constexpr uint8_t cFC_IDENTIFY = 1;
constexpr uint8_t cFC_ENTER_BOOTLOADER = 2;
constexpr uint8_t cFC_FINAL = 5;
constexpr uint8_t cFC_MEMORY = 10;
constexpr uint8_t cCommandFrameFlag = 0x80;

// Parameter 1 of cFC_ENTER_BOOTLOADER and of the cFC_FINAL that ends a format.
constexpr uint8_t cEnterBootloaderParameter = 0x81;
constexpr uint8_t cFinalParameter = 2;

// Sub-steps of cFC_MEMORY, carried in parameter 1.
constexpr uint8_t cFMT_BEGIN = 1;
constexpr uint8_t cFMT_END = 2;
constexpr uint8_t cFMT_STATUS = 3;
constexpr uint8_t cFMT_BLOCK = 6;
// Set in byte 1 of the cFMT_STATUS answer once the block is formatted.
constexpr uint8_t cFormatDoneBit = 0x80;

// Bootloader command records (length 1, type 5, the command in the data byte).
// The first bootloader generation (class 0xC800) uses its own erase and start bytes
// (engine/BootloaderGenerations.h chooses them).
constexpr uint8_t cBL_DEVICE_INFO = 0x20;
constexpr uint8_t cBL_READ_MEMORY = 0x30;
constexpr uint8_t cBL_ERASE = 0x31;
constexpr uint8_t cBL_ERASE_BL = 0x11;
constexpr uint8_t cBL_START_APPLICATION = 0x33;
constexpr uint8_t cBL_START_APPLICATION_BL = 0x13;

// Guard bytes of the commands that change the logger's state.
constexpr uint8_t cGUARD1 = 0xA5;
constexpr uint8_t cGUARD2 = 0x5A;

} // namespace lumbra
