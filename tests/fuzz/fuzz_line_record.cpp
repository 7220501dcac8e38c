// Record-line codec: any text through lineToRecord, any record through recordToLine.
// A line that parses is in canonical form, so writing its record again must give the very
// same line; a record of at most 64 data bytes must survive the round trip.
#include <algorithm>
#include <cstring>

#include "link/uFlash.h"
#include "tests/fuzz/FuzzCheck.h"

namespace lumbra {

namespace {

void checkParsedLine(const std::string& line) {
    RecordBuffer record{};
    const bool parsed = lineToRecord(line, record);

    gLine = line;
    gRecord.fill(0);
    FUZZ_CHECK(lineToRecord() == parsed);
    if (!parsed)
        return;
    const size_t n = record[0];
    FUZZ_CHECK(n <= cMaxRecordData);
    FUZZ_CHECK(line.size() == 2 * n + 11);
    FUZZ_CHECK(std::equal(record.begin(), record.begin() + static_cast<long>(n) + 5, gRecord.begin()));

    uint8_t checksum = 0xAA;
    FUZZ_CHECK(lineChecksum(line.data() + 1, static_cast<int>(n) + 5, checksum) && checksum == 0);

    std::string again;
    FUZZ_CHECK(recordToLine(record, again));
    FUZZ_CHECK(again == line);
}

void checkWrittenRecord(const std::string& bytes) {
    RecordBuffer record{};
    std::memcpy(record.data(), bytes.data(), std::min(bytes.size(), record.size()));
    std::string line = "unchanged";
    const bool written = recordToLine(record, line);
    FUZZ_CHECK(written == (record[0] <= cMaxRecordData));
    if (!written) {
        FUZZ_CHECK(line == ":");
        return;
    }
    RecordBuffer back{};
    FUZZ_CHECK(lineToRecord(line, back));
    FUZZ_CHECK(std::equal(record.begin(), record.begin() + record[0] + 4, back.begin()));
}

} // namespace

} // namespace lumbra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumbra;
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkParsedLine(input);
    checkWrittenRecord(input);
    return 0;
}
