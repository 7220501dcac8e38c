/*
 * Pins down the byte-level coding of the link: the CRC-8 that closes command frames, hex digits,
 * and records as text lines with a checksum. recordToLine and lineToRecord are inverse steps;
 * without arguments they work on the globals gRecord and gLine, so a test clears gRecord before
 * filling it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "link/uConvert1V0.h"
#include "link/uFlash.h"

namespace lumbra {

TEST(Crc8, CheckValueAndEmpty) {
    const char* digits = "123456789";
    EXPECT_EQ(crc8(reinterpret_cast<const uint8_t*>(digits), 9), 0xA1);
    const uint8_t zeros[7] = {};
    EXPECT_EQ(crc8(zeros, 7), 0x00);
    EXPECT_EQ(crc8(nullptr, 0), 0x00);
}

TEST(Crc8, TableEntriesAreSingleByteCrcs) {
    // The CRC starts from zero and is linear, so the entry for 3 is those for 1 and 2 combined:
    // 0x5E xor 0xBC = 0xE2.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0x00}, {1, 0x5E}, {2, 0xBC}, {3, 0xE2}, {255, 0x35}};
    for (auto [in, crc] : cases)
        EXPECT_EQ(crc8(&in, 1), crc) << int(in);
}

TEST(Crc8, IdentifyAndMemoryBeginFrames) {
    // The first byte is the command number with its top bit set: 1 becomes 0x81 and 10 becomes
    // 0x8A.
    const uint8_t identify[7] = {0x81, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(crc8(identify, 7), 0xAA);
    const uint8_t memBegin[7] = {0x8A, 0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(crc8(memBegin, 7), 0x2B);
}

TEST(HexNibbles, DigitsAndRejects) {
    uint8_t v = 0x77;
    EXPECT_TRUE(hexToNibble('0', v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(hexToNibble('F', v));
    EXPECT_EQ(v, 15);
    for (char bad : {'a', 'f', 'G', ' ', ':', '\0'}) {
        v = 0x42;
        EXPECT_FALSE(hexToNibble(bad, v)) << bad;
        EXPECT_EQ(v, 0x42) << "out value must stay unchanged";
    }
    EXPECT_EQ(nibbleToHex(0x0A), 'A');
    // Only the low four bits count, so callers need not mask: 0xF3 gives '3'.
    EXPECT_EQ(nibbleToHex(0xF3), '3');
    EXPECT_EQ(makeWord(0x66, 0x27), 0x6627);
}

TEST(RecordLine, DeviceInfoAndEndRecord) {
    gRecord = {};
    gRecord[0] = 1;
    gRecord[3] = 5;
    gRecord[4] = 0x20;
    ASSERT_TRUE(recordToLine());
    // The bytes 01, 00, 00, 05 and 20 add up to 0x26, and the checksum is its negative, 0xDA.
    EXPECT_EQ(gLine, ":0100000520DA");

    gRecord = {};
    gRecord[3] = 1;
    ASSERT_TRUE(recordToLine());
    EXPECT_EQ(gLine, ":00000001FF");
    EXPECT_TRUE(lineToRecord());
    EXPECT_EQ(gRecord[3], 1);
}

TEST(RecordLine, TooLongRecordLeavesColon) {
    gRecord = {};
    // 64 data bytes are the limit, so 65 is the first count refused.
    gRecord[0] = 65;
    EXPECT_FALSE(recordToLine());
    EXPECT_EQ(gLine, ":");
}

static std::string dataLine(int n, bool lowerCase = false) {
    RecordBuffer r{};
    r[0] = static_cast<uint8_t>(n);
    r[1] = 0x01;
    r[2] = 0x48;
    for (int i = 0; i < n; ++i)
        r[4 + i] = static_cast<uint8_t>(0xA0 + i);
    std::string line;
    // Build by hand so n = 65 can be made too.
    line = ":";
    uint8_t sum = 0;
    for (int k = 0; k < n + 4; ++k) {
        line += nibbleToHex(r[k] >> 4);
        line += nibbleToHex(r[k]);
        sum = static_cast<uint8_t>(sum + r[k]);
    }
    sum = static_cast<uint8_t>(-sum);
    line += nibbleToHex(sum >> 4);
    line += nibbleToHex(sum);
    if (lowerCase)
        for (auto& c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return line;
}

TEST(RecordLine, ParseChecks) {
    RecordBuffer r{};
    const std::string ok64 = dataLine(64);
    // One colon and two digits for each of 4 + 64 + 1 bytes: 1 + 138 = 139.
    EXPECT_EQ(ok64.size(), 139u);
    EXPECT_TRUE(lineToRecord(ok64, r));
    EXPECT_EQ(r[0], 64);
    EXPECT_EQ(r[1], 0x01);
    EXPECT_EQ(r[2], 0x48);

    struct Case {
        const char* what;
        std::string line;
    };
    std::string badSum = ok64;
    // Characters 137 and 138 hold the checksum; the choice guarantees a different but valid digit.
    badSum[137] = badSum[137] == '0' ? '1' : '0';
    const Case rejects[] = {
        {"lower-case digits with a right checksum", dataLine(4, true)},
        {"65 data bytes", dataLine(65)},
        {"trailing CR", ok64 + "\r"},
        {"bad checksum", badSum},
        {"too short", ":000000"},
        {"no colon", "0" + ok64.substr(1)},
        {"empty", ""},
    };
    for (const auto& c : rejects)
        EXPECT_FALSE(lineToRecord(c.line, r)) << c.what;
}

TEST(RecordLine, ChecksumOverCorrectLineIsZero) {
    const std::string line = dataLine(64);
    uint8_t sum = 0xFF;
    // The 69 bytes include the checksum, which cancels the sum of the others.
    ASSERT_TRUE(lineChecksum(line.c_str() + 1, 69, sum));
    EXPECT_EQ(sum, 0);
    EXPECT_FALSE(lineChecksum(":0g", 1, sum));
}

} // namespace lumbra
