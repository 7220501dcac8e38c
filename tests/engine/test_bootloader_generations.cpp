// The table of bootloader generations: which classes it knows, the address fields a
// generation is sent for memory addresses (worked out by hand), and what every row must hold
// for the update and the verify to work with it.
#include <gtest/gtest.h>

#include <set>

#include "engine/BootloaderGenerations.h"

namespace lumbra {

namespace {

TEST(BootloaderGenerations, KnowsTheThreeClassesAndNoNeighbour) {
    for (const uint16_t cls : {uint16_t{0xC800}, uint16_t{0xC801}, uint16_t{0xC802}}) {
        ASSERT_NE(bootloaderGeneration(cls), nullptr) << std::hex << cls;
        EXPECT_EQ(bootloaderGeneration(cls)->blClass, cls);
        EXPECT_TRUE(isBootloaderClass(cls)) << std::hex << cls;
    }
    for (const uint16_t cls : {uint16_t{0xC7FF}, uint16_t{0xC803}, cClassLumbra, uint16_t{0}, cUnknownCode})
        EXPECT_FALSE(isBootloaderClass(cls)) << std::hex << cls;
}

// The information block's read goes out without a reach check: the field keeps the low 16 bits.
TEST(BootloaderGenerations, InformationBlockAddressFields) {
    const struct {
        uint16_t blClass;
        uint32_t memory;
        uint16_t field;
    } table[] = {
        {0xC801, 0x01800, 0x1800}, {0xC802, 0x01800, 0x0060},  {0xC802, 0x17FC0, 0x05FF},
        {0xC801, 0x12345, 0x2345}, {0xC802, 0x5FFFC0, 0x7FFF}, {0xC802, 0x1000000, 0x0000},
    };
    for (const auto& c : table)
        EXPECT_EQ(addressField(*bootloaderGeneration(c.blClass), c.memory), c.field)
            << std::hex << c.memory << " " << c.blClass;
}

// The memory read's address field: block numbers for 0xC802, byte addresses for 0xC801, the
// last block of each generation's memory and the first beyond it (0xC802's 16-bit block field
// names more than the logger has); the first generation reads nothing.
TEST(BootloaderGenerations, MemoryReadReachesTheLoggersMemory) {
    const struct {
        uint16_t blClass;
        uint32_t memory;
        std::optional<uint16_t> field;
    } table[] = {
        {0xC802, 0x005200, 0x0148},       {0xC802, 0x017800, 0x05E0},       {0xC802, 0x005220, std::nullopt},
        {0xC801, 0x005200, 0x5200},       {0xC801, 0x00FFE0, std::nullopt}, {0xC801, 0x010000, std::nullopt},
        {0xC802, 0x000000, 0x0000},       {0xC802, 0x0FFFC0, 0x3FFF},       {0xC802, 0x100000, std::nullopt},
        {0xC802, 0x3FFFC0, std::nullopt}, {0xC802, 0x400000, std::nullopt}, {0xC802, 0x000040, 0x0001},
        {0xC802, 0x000041, std::nullopt}, {0xC801, 0x000000, 0x0000},       {0xC801, 0x000041, 0x0041},
        {0xC801, 0x00FFC0, 0xFFC0},       {0xC801, 0x00FFC1, std::nullopt}, {0xC800, 0x000000, std::nullopt},
        {0xC800, 0x005200, std::nullopt}, {0xC803, 0x005200, std::nullopt},
    };
    for (const auto& c : table)
        EXPECT_EQ(readAddressField(c.memory, c.blClass), c.field) << std::hex << c.memory << " " << c.blClass;
}

TEST(BootloaderGenerations, ImageRecordsAddressedByTheirGeneration) {
    const struct {
        uint16_t field;
        uint16_t imageGeneration;
        uint32_t memory;
        bool known;
    } table[] = {
        {0x0148, 3, 0x05200, true},  {0xFFFF, 3, 0x3FFFC0, true}, {0x5200, 2, 0x05200, true},
        {0x5200, 1, 0x05200, false}, {0x5200, 0, 0x05200, false}, {0x0148, 4, 0x00148, false},
    };
    for (const auto& c : table) {
        EXPECT_EQ(imageBlockAddress(c.field, c.imageGeneration), c.memory) << c.imageGeneration << " " << c.field;
        EXPECT_EQ(isImageGeneration(c.imageGeneration), c.known) << c.imageGeneration;
    }
}

// What a new row must keep: one row per class and per image generation, a read that never
// reaches past what a 16-bit field names, and an update class for a generation that cannot
// tell its own.
TEST(BootloaderGenerations, EveryRowIsUsable) {
    std::set<uint16_t> classes;
    std::set<uint16_t> imageGenerations;
    for (const BootloaderGeneration& g : cBootloaderGenerations) {
        SCOPED_TRACE(g.name);
        EXPECT_TRUE(classes.insert(g.blClass).second);
        EXPECT_TRUE(g.imageGeneration == 0 || imageGenerations.insert(g.imageGeneration).second);
        EXPECT_GT(g.addressUnit, 0u);
        EXPECT_LE(g.readEnd, 0x10000u * g.addressUnit);
        EXPECT_EQ(g.readEnd % g.addressUnit, 0u);
        EXPECT_TRUE(g.hasDeviceInfo || g.fixedUpdateClass != cUnknownCode);
    }
}

} // namespace

} // namespace lumbra
