/*
 * Checks the built-in firmware image in three ways: record by record against a fixed layout,
 * against the image file, and with srec_cat as an outside reader. builtInLines fetches the text
 * through imageAccess and feeds all three tests. For the layout test, decode turns each line into
 * numbers and expectedBlocks supplies the addresses they must match. The file comparison works on
 * the global gFileHeader and gFileLines after loadImageFile, and so has to tidy up afterwards. The
 * srec_cat test is skipped where that tool is not installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "images/uImages.h"
#include "tests/support/TempDir.h"

namespace lumbra {

namespace {

constexpr int32_t cBuiltIn = 1;

std::vector<std::string> builtInLines() {
    std::vector<std::string> lines;
    // The bound is the last index, not a count, hence the <=: an image of 515 lines ends at index
    // 514.
    for (int32_t i = 0; i <= getLastLineIndex(cBuiltIn); ++i) {
        TBl3FileHeader header;
        int32_t last = 0;
        std::string line;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. A failed fetch is still appended, so the later lines keep their index.
        EXPECT_TRUE(imageAccess(cBuiltIn, cImageItemLine, i, header, last, line));
        lines.push_back(line);
    }
    return lines;
}

// Upper-case hex only, as the link sends them.
std::optional<int> hexByte(const std::string& text, std::size_t pos) {
    int value = 0;
    for (std::size_t i = pos; i < pos + 2; ++i) {
        // at() throws if the second digit is past the end; decode prevents that by refusing lines
        // of even length.
        const char c = text.at(i);
        if (c >= '0' && c <= '9') {
            value = value * 16 + (c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value = value * 16 + (c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

// The defaults are values that no real record can have, so a line that decode rejects fails the
// layout checks instead of passing as an address or type of 0.
struct DecodedRecord {
    int length = -1;
    int address = -1;
    int type = -1;
    bool checksumOk = false;
};

DecodedRecord decode(const std::string& line) {
    DecodedRecord record;
    // The shortest record has 11 characters: the colon, then two digits each for length, type and
    // checksum and four for the address. Behind the colon digits come in pairs, so an even total
    // means half a byte.
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) {
        return record;
    }
    std::vector<int> bytes;
    for (std::size_t pos = 1; pos < line.size(); pos += 2) {
        const auto byte = hexByte(line, pos);
        if (!byte) {
            return record;
        }
        bytes.push_back(*byte);
    }
    int sum = 0;
    for (const int byte : bytes) {
        sum += byte;
    }
    record.length = bytes[0];
    record.address = bytes[1] * 256 + bytes[2];
    record.type = bytes[3];
    // The checksum byte brings the sum of all bytes to a multiple of 256; for :00000001FF it is 1
    // + 255 = 256. The 5 counts the bytes around the data: length, two of address, type and
    // checksum.
    record.checksumOk = sum % 256 == 0 && bytes.size() == static_cast<std::size_t>(bytes[0]) + 5;
    return record;
}

// Gives 31 + 2 + 481 = 514 addresses in ascending order. Neighbours differ by one although each
// record carries 64 bytes, so the addresses number blocks, not bytes.
std::vector<int> expectedBlocks() {
    std::vector<int> blocks;
    for (int block = 0x0148; block <= 0x0166; ++block) {
        blocks.push_back(block);
    }
    blocks.push_back(0x03D8);
    blocks.push_back(0x03DF);
    for (int block = 0x0400; block <= 0x05E0; ++block) {
        blocks.push_back(block);
    }
    return blocks;
}

bool commandExists(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Exit status of srec_cat reading lines as an Intel HEX file.
int srecCatStatus(const TempDir& dir, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    const std::string in = dir.write("image.hex", text);
    const std::string out = (dir.path() / "copy.hex").string();
    // Read as byte addresses, records of 64 bytes that start one apart overlap with differing
    // content. Without the two ignore options srec_cat would object to that rather than judge the
    // records.
    const std::string command = "srec_cat '" + in +
                                "' -intel -disable-sequence-warnings "
                                "-contradictory-bytes=ignore -redundant-bytes=ignore -o '" +
                                out + "' -intel >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, from which the exit code must be extracted; -1 stands for
    // a shell that did not exit normally and cannot be mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(BuiltInImage, EveryRecordHasTheLayoutOfTheImage) {
    const std::vector<std::string> lines = builtInLines();
    // The 514 data records plus the end record. ASSERT, because the loop and the fixed indexes
    // below would otherwise read past the end.
    ASSERT_EQ(lines.size(), 515u);
    const std::vector<int> blocks = expectedBlocks();
    ASSERT_EQ(blocks.size(), 514u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const DecodedRecord record = decode(lines[i]);
        EXPECT_EQ(lines[i].size(), 139u) << "line " << i;
        EXPECT_EQ(record.length, 64) << "line " << i;
        EXPECT_EQ(record.type, 0) << "line " << i;
        EXPECT_EQ(record.address, blocks[i]) << "line " << i;
        EXPECT_TRUE(record.checksumOk) << "line " << i;
        if (i > 0) {
            EXPECT_GT(record.address, decode(lines[i - 1]).address) << "line " << i;
        }
    }
    // Indexes 0 to 30 hold the first run and 31 holds 0x03D8, which puts this block at 32.
    EXPECT_EQ(decode(lines[32]).address, 0x03DF) << "the vector table";
    EXPECT_EQ(lines[514], ":00000001FF");
    EXPECT_EQ(getImageHeader(cBuiltIn), (TBl3FileHeader{26151, 1, 16, 16, 18, "02.11.2021 08:32:16", 3, 0}));
}

TEST(BuiltInImage, SameAsItsImageFile) {
    ASSERT_TRUE(loadImageFile(LUMBRA_BUILTIN_IMAGE_FILE));
    EXPECT_EQ(gFileHeader, getImageHeader(cBuiltIn));
    EXPECT_EQ(gFileLines, builtInLines());
    // These globals outlive the test; putting them back keeps the loaded file from being the image
    // source for later tests in the same process.
    gFileLines.clear();
    gImageIndex = cNoImageSource;
}

TEST(BuiltInImage, AcceptedByAnIndependentIntelHexReader) {
    if (!commandExists("srec_cat")) {
        GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    }
    TempDir dir;
    std::vector<std::string> lines = builtInLines();
    EXPECT_EQ(srecCatStatus(dir, lines), 0);

    // The reader must notice a wrong checksum, or the check above proves nothing.
    std::string& line = lines[100];
    // Swaps the last checksum digit for another valid one, so the line keeps its form and only the
    // sum is wrong.
    line.back() = line.back() == '0' ? '1' : '0';
    EXPECT_NE(srecCatStatus(dir, lines), 0);
}

} // namespace lumbra
