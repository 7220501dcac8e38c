// The bootloader generations the update and the verify talk to, one row each: how a memory
// address becomes the address field of a record, how far the logger's memory reaches for it
// (its memory read and the records of its images end there), whether the device info is
// there, and the command bytes that differ between generations.
// A new generation is a new row here (and in the simulator, which keeps its own).
#pragma once
#include <cstdint>
#include <optional>

#include "images/uFWVersions.h"
#include "link/LoggerCommands.h"

namespace lumbra {

struct BootloaderGeneration {
    uint16_t blClass;          // the class word it identifies with
    const char* name;          // for test output
    uint16_t imageGeneration;  // kest_bl of the images addressed like it; 0: none
    uint32_t addressUnit;      // bytes per step of the address field: 1 bytes, 64 blocks
    uint32_t readEnd;          // the end of the memory it reads and programs; 0: no memory read
    bool hasDeviceInfo;        // answers cBL_DEVICE_INFO; the update class is then in the information block
    uint16_t fixedUpdateClass; // the update class of a generation without device info
    uint8_t eraseCommand;
    uint8_t startApplicationCommand;

    bool readsMemory() const { return readEnd > 0; }
};

// A generation-2 bootloader's byte addresses end at 64 KiB; a generation-3 one's blocks at the
// end of the logger's 20-bit address space (block 0x3FFF the last), well short of what its
// 16-bit block field could name.
// clang-format off
inline constexpr BootloaderGeneration cBootloaderGenerations[] = {
    {cClassBL,  "BL1", 0, 1,  0,        false, 26113,        cBL_ERASE_BL, cBL_START_APPLICATION_BL},
    {cClassBL2, "BL2", 2, 1,  0x10000,  true,  cUnknownCode, cBL_ERASE,    cBL_START_APPLICATION},
    {cClassBL3, "BL3", 3, 64, 0x100000, true,  cUnknownCode, cBL_ERASE,    cBL_START_APPLICATION},
};
// clang-format on

// The generation that identifies with cls; nullptr for any other class.
const BootloaderGeneration* bootloaderGeneration(uint16_t cls);
// Whether a class word is that of a bootloader generation rather than of an application.
bool isBootloaderClass(uint16_t cls);
// The generation whose images carry kest_bl = imageGeneration; nullptr for none.
const BootloaderGeneration* generationOfImages(uint16_t imageGeneration);
// Whether some generation's images carry kest_bl = imageGeneration.
bool isImageGeneration(uint16_t imageGeneration);

// Whether the 64-byte block at memoryAddress lies within the memory the generation reads and
// programs.
bool holdsBlock(const BootloaderGeneration& generation, uint32_t memoryAddress);

// The address field for memoryAddress (truncated to 16 bits, as the record carries it).
uint16_t addressField(const BootloaderGeneration& generation, uint32_t memoryAddress);
// The address field of the memory read of the 64-byte block at memoryAddress, for the
// bootloader class that reads it; nothing when it cannot read that block (no memory read,
// beyond its reach, not on a step of its address field) or blClass is no bootloader's.
std::optional<uint16_t> readAddressField(uint32_t memoryAddress, uint16_t blClass);

// The memory address of an image record: the record's address field in the steps of the
// generation its image was made for (kest_bl), bytes for an unknown one.
uint32_t imageBlockAddress(uint16_t field, uint16_t imageGeneration);

} // namespace lumbra
