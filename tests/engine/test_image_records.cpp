// Which images would harm the logger: records that write different data to the same memory,
// records beyond the memory of the image's bootloader generation; and which stay allowed.
// Lines are numbered as in a file whose eight header lines come first.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/ImageRecords.h"
#include "images/uImages.h"
#include "tests/support/FakeLogger.h"

namespace lumbra {

namespace {

// Zero data bytes, address 0, type 01; the checksum FF brings the byte sum to 0x100, whose low
// byte is 0.
const std::string cEndOfFile = ":00000001FF";

// A data record whose first half is filled with low, its second with high.
std::string halves(uint16_t field, uint8_t low, uint8_t high) {
    // Bytes 0 to 31 keep low and bytes 32 to 63 get high, so halves(0x4400, 1, 2) holds 32 ones
    // followed by 32 twos.
    std::vector<uint8_t> data(64, low);
    std::fill(data.begin() + 32, data.end(), high);
    return recordLine(0, field, data);
}

struct HarmCase {
    const char* name;
    uint16_t generation; // kest_bl
    std::vector<std::string> lines;
    std::optional<std::string> harm;
};

// googletest prints a failing parameter through this overload; without it the case would show up
// as a dump of its bytes.
void PrintTo(const HarmCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageHarm : public ::testing::TestWithParam<HarmCase> {
protected:
    // The image lives in globals, so it is dropped after each case; a later test would otherwise
    // still find it as the file image.
    ~ImageHarm() override {
        gFileLines.clear();
        gFileHeader = {};
    }
};

// Generation 3 addresses blocks of 64 bytes, generation 2 single bytes. A record at 0xFFC0
// therefore ends with byte 0xFFFF, the last one a 16-bit address reaches, while one at 0xFFC1
// would run one byte past it. The vector table's block 0x03DF may come twice with different data,
// since the update programs only the last of them.
TEST_P(ImageHarm, OfTheFileImage) {
    const HarmCase& c = GetParam();
    gFileHeader = {26151, 1, 16, 16, 18, "", c.generation, 0};
    gFileLines = c.lines;
    EXPECT_EQ(imageHarm(cFileImageSource), c.harm);
}

// clang-format off
const HarmCase cHarmCases[] = {
    {"IdenticalRecordsAtOneBlock", 3, {dataLine(0x0100, 1), dataLine(0x0101, 2), dataLine(0x0100, 1), cEndOfFile},
     std::nullopt},
    {"DifferentRecordsAtOneBlock", 3, {dataLine(0x0100, 1), dataLine(0x0101, 2), dataLine(0x0100, 1),
                                       dataLine(0x0100, 3), cEndOfFile},
     "lines 9 and 12 write different data to block 0x0100"},
    {"DifferentVectorTablesOnlyTheLastProgrammed", 3, {dataLine(0x03DF, 1), dataLine(0x0100, 1), dataLine(0x03DF, 2),
                                                       cEndOfFile},
     std::nullopt},
    {"ShorterRecordOrOtherTypeAtTheSameBlock", 3, {recordLine(0, 0x0100, std::vector<uint8_t>(16, 7)),
                                                   recordLine(2, 0x0100, std::vector<uint8_t>(64, 7)),
                                                   dataLine(0x0100, 1), cEndOfFile},
     std::nullopt},
    {"UnconvertibleLineLeftToTheLineCheck", 3, {":0400000001", dataLine(0x0100, 1), cEndOfFile}, std::nullopt},
    {"LastBlockOfTheMemory", 3, {dataLine(0x0100, 1), dataLine(0x3FFF, 1), cEndOfFile}, std::nullopt},
    {"FirstBlockBeyondTheMemory", 3, {dataLine(0x0100, 1), dataLine(0x4000, 1), cEndOfFile},
     "line 10 writes block 0x4000, beyond the logger's memory (BL3 reaches block 0x3FFF at most)"},
    {"BlockFarBeyondTheMemory", 3, {dataLine(0x0100, 1), dataLine(0x0101, 1), dataLine(0xFFFF, 1), cEndOfFile},
     "line 11 writes block 0xFFFF, beyond the logger's memory (BL3 reaches block 0x3FFF at most)"},
    {"LastByteAddressOfTheMemory", 2, {dataLine(0x4400, 1), dataLine(0xFFC0, 1), cEndOfFile}, std::nullopt},
    {"ByteAddressReachingBeyondTheMemory", 2, {dataLine(0xFFC1, 1), cEndOfFile},
     "line 9 writes address 0xFFC1, beyond the logger's memory (BL2 reaches address 0xFFC0 at most)"},
    {"DifferentRecordsAtOneByteAddress", 2, {dataLine(0x4400, 1), dataLine(0x4440, 2), halves(0x4400, 1, 2),
                                             cEndOfFile},
     "lines 9 and 11 write different data to address 0x4400"},
    {"NoKnownGenerationIsNeverProgrammed", 0xFFFF, {dataLine(0x0100, 1), dataLine(0x0100, 2), dataLine(0xFFFF, 1),
                                                     cEndOfFile},
     std::nullopt},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, ImageHarm, ::testing::ValuesIn(cHarmCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ImageHarmOfBuiltIn, EveryBuiltInImagePasses) {
    // Built-in images are numbered from 1, so the count itself is still a valid source and the
    // loop includes it.
    for (int32_t source = 1; source <= embeddedImageCount(); ++source)
        EXPECT_EQ(imageHarm(source), std::nullopt) << source;
}

} // namespace

} // namespace lumbra
