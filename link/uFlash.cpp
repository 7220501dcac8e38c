/*
 * Translates between binary records and their text lines, a colon followed by two hex digits for
 * each byte. Both directions rest on the byte sum: the writer appends its negation, and the parser
 * accepts a record only if its bytes, checksum included, add up to 0 modulo 256. The overloads
 * without parameters run the same code on the two shared globals.
 */
#include "link/uFlash.h"

#include "link/uConvert1V0.h"

namespace lumbra {

RecordBuffer gRecord{};
std::string gLine;

namespace {

void appendHexByte(std::string& line, uint8_t b) {
    line += nibbleToHex(static_cast<uint8_t>(b >> 4));
    line += nibbleToHex(b);
}

// Needs pos + 1 within the line; lineToRecord ensures this by checking the length first.
bool hexByteAt(const std::string& line, size_t pos, uint8_t& value) {
    uint8_t high = 0;
    uint8_t low = 0;
    if (!hexToNibble(line[pos], high) || !hexToNibble(line[pos + 1], low))
        return false;
    value = static_cast<uint8_t>((high << 4) | low);
    return true;
}

} // namespace

bool recordToLine(const RecordBuffer& record, std::string& line) {
    line.assign(1, ':');
    const int n = record[0];
    if (n > cMaxRecordData)
        return false;
    uint8_t sum = 0;
    for (int k = 0; k < n + 4; ++k) {
        appendHexByte(line, record[static_cast<size_t>(k)]);
        sum = static_cast<uint8_t>(sum + record[static_cast<size_t>(k)]);
    }
    // The checksum is computed afresh, not taken from the record: 00 00 00 01 sums to 1 and gives
    // FF, so the line is :00000001FF.
    appendHexByte(line, static_cast<uint8_t>(-sum));
    return true;
}

bool lineToRecord(const std::string& line, RecordBuffer& record) {
    if (line.size() < 11 || line[0] != ':')
        return false;
    uint8_t n = 0;
    if (!hexByteAt(line, 1, n))
        return false;
    record[0] = n;
    if (n > cMaxRecordData || line.size() != 2u * n + 11)
        return false;
    // Byte k stands at character 2k + 1, after the colon; n = 16 needs 43 characters, and the last
    // byte, k = 20, fills characters 41 and 42.
    for (size_t k = 1; k <= n + 4u; ++k) {
        if (!hexByteAt(line, 2 * k + 1, record[k]))
            return false;
    }
    uint8_t sum = 0;
    for (size_t k = 0; k <= n + 4u; ++k)
        sum = static_cast<uint8_t>(sum + record[k]);
    return sum == 0;
}

bool recordToLine() {
    return recordToLine(gRecord, gLine);
}
bool lineToRecord() {
    return lineToRecord(gLine, gRecord);
}

bool lineChecksum(const char* chars, int pairCount, uint8_t& checksum) {
    uint8_t sum = 0;
    for (int i = 0; i < pairCount; ++i) {
        uint8_t high = 0;
        uint8_t low = 0;
        if (!hexToNibble(chars[2 * i], high) || !hexToNibble(chars[2 * i + 1], low))
            return false;
        sum = static_cast<uint8_t>(sum + ((high << 4) | low));
    }
    checksum = static_cast<uint8_t>(-sum);
    return true;
}

} // namespace lumbra
