// Intel HEX record codec. The worker passes all record traffic through the globals
// gRecord and gLine; the pure overloads serve other threads (the simulator, tests).
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace lumbra {

constexpr int cMaxRecordData = 64;
constexpr int cMaxLineLength = 2 * cMaxRecordData + 11; // 139

// [0] length n, [1] address high, [2] address low, [3] type, [4..n+3] data, [n+4] checksum.
using RecordBuffer = std::array<uint8_t, 260>;

extern RecordBuffer gRecord;
extern std::string gLine;

// Writes record as an upper-case line; false (line = ":") when its length exceeds 64.
bool recordToLine(const RecordBuffer& record, std::string& line);
// Parses and checks line; on failure record holds what was converted so far.
bool lineToRecord(const std::string& line, RecordBuffer& record);

bool recordToLine(); // gRecord -> gLine
bool lineToRecord(); // gLine -> gRecord

// Two's complement of the 8-bit sum of pairCount hex pairs starting at chars.
// Returns false when a character is not an upper-case hex digit.
bool lineChecksum(const char* chars, int pairCount, uint8_t& checksum);

} // namespace lumbra
