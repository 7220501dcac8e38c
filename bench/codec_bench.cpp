// Micro-benchmarks of the per-record codec: one 64-byte data record to its 139-character
// line and back, and the CRC-8 of a command frame.
#include <benchmark/benchmark.h>

#include <string>

#include "link/uConvert1V0.h"
#include "link/uFlash.h"

namespace lumbra {

namespace {

// The first byte holds the data length and the data starts at index 4. i * 37 + 11, cut to a byte,
// gives 11, 48, 85 and so on without a repeat within the 64 bytes.
RecordBuffer dataRecord() {
    RecordBuffer r{};
    r[0] = cMaxRecordData;
    r[1] = 0x04;
    r[2] = 0x00;
    r[3] = 0x00;
    for (int i = 0; i < cMaxRecordData; ++i)
        r[4 + i] = static_cast<uint8_t>(i * 37 + 11);
    return r;
}

void BM_recordToLine(benchmark::State& state) {
    const RecordBuffer record = dataRecord();
    std::string line;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recordToLine(record, line));
        benchmark::ClobberMemory();
    }
    // Checked after the loop, so that the comparison adds nothing to the measured time.
    if (line.size() != cMaxLineLength)
        state.SkipWithError("line of the wrong length");
}
BENCHMARK(BM_recordToLine);

void BM_lineToRecord(benchmark::State& state) {
    std::string line;
    recordToLine(dataRecord(), line);
    RecordBuffer record{};
    bool ok = true;
    for (auto _ : state) {
        // lineToRecord stands left of &&, so it still runs in each iteration after a failure,
        // while ok stays false once one parse has failed.
        ok = lineToRecord(line, record) && ok;
        benchmark::DoNotOptimize(record);
    }
    if (!ok)
        state.SkipWithError("line did not parse");
}
BENCHMARK(BM_lineToRecord);

void BM_crc8(benchmark::State& state) {
    const uint8_t frame[7] = {0x81, 0, 0, 0, 0, 0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(crc8(frame, sizeof frame));
}
BENCHMARK(BM_crc8);

} // namespace

} // namespace lumbra

BENCHMARK_MAIN();
