// Splitting the received bytes into frames, wake frames, record lines and noise.
#include <gtest/gtest.h>

#include "link/uConvert1V0.h"
#include "sim/RequestFramer.h"
#include "tests/sim/SimTestKit.h"

namespace lumbra {

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = Request::Kind;

// Builds an eight-byte request: the command with its high bit set, one parameter, five zero bytes
// and the CRC-8 of those seven. Command 1 gives 0x81 as the first byte.
Bytes frame(uint8_t command, uint8_t p1 = 0) {
    Bytes f = {static_cast<uint8_t>(command | 0x80), p1, 0, 0, 0, 0, 0};
    f.push_back(crc8(f.data(), 7));
    return f;
}

Bytes text(const std::string& s) {
    return {s.begin(), s.end()};
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One call of feed. atMs counts from the start of the case, not from the chunk before.
struct Chunk {
    Bytes bytes;
    int atMs;
};

// In each row the expected pieces, joined in order, equal the bytes fed, so noise must be handed
// out too, not dropped.
struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<std::pair<Kind, Bytes>> expected;
};

TEST(RequestFramer, FindsRequestsAndSkipsNoise) {
    const Bytes identify = frame(1);
    Bytes badCrc = frame(1);
    // One flipped bit in the CRC byte leaves the start byte and the length right, so only the CRC
    // check can refuse it.
    badCrc[7] ^= 0x01;
    const Bytes wake(8, 0);
    const Bytes info = text(commandRecordLine(0x20));
    const Bytes data = text(dataRecordLine(0x0110));
    Bytes badSum = info;
    // Swaps the last digit for another valid one, so the line keeps its form and only its sum is
    // wrong.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    // The sum is right: 01+00+00+05+20 is 0x26, and 0x100 - 0x26 is 0xDA. Only the small letters
    // make it noise.
    const Bytes lowerCase = text(":0100000520da");
    // 0x41 announces 65 data bytes, one too many, whereas the ":40" of the last row can still
    // become a line.
    const Bytes tooLong = text(":41");

    const Case cases[] = {
        {"frame", {{identify, 0}}, {{Kind::frame, identify}}},
        {"wake then frame", {{wake + identify, 0}}, {{Kind::wake, wake}, {Kind::frame, identify}}},
        {"text before a frame",
         {{text("AT\r\n") + identify, 0}},
         {{Kind::noise, text("AT\r\n")}, {Kind::frame, identify}}},
        {"bad CRC", {{badCrc + identify, 0}}, {{Kind::noise, badCrc}, {Kind::frame, identify}}},
        {"stray frame start", {{Bytes{0x81} + identify, 0}}, {{Kind::noise, {0x81}}, {Kind::frame, identify}}},
        {"line", {{info, 0}}, {{Kind::line, info}}},
        {"64-byte line in pieces",
         {{Bytes(data.begin(), data.begin() + 50), 0}, {Bytes(data.begin() + 50, data.end()), 5}},
         {{Kind::line, data}}},
        {"bad checksum", {{badSum + info, 0}}, {{Kind::noise, badSum}, {Kind::line, info}}},
        {"lower-case digits", {{lowerCase + info, 0}}, {{Kind::noise, lowerCase}, {Kind::line, info}}},
        {"65 data bytes", {{tooLong + identify, 0}}, {{Kind::noise, tooLong}, {Kind::frame, identify}}},
        {"line with CR LF", {{info + text("\r\n"), 0}}, {{Kind::line, info}, {Kind::noise, text("\r\n")}}},
        {"stale start of a line", {{text(":40"), 0}, {info, 300}}, {{Kind::noise, text(":40")}, {Kind::line, info}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFramer framer;
        const auto start = std::chrono::steady_clock::now();
        std::vector<Request> out;
        // The arrival times are made up, so the 300 ms gap needs no real waiting.
        for (const Chunk& chunk : c.chunks)
            framer.feed(chunk.bytes.data(), chunk.bytes.size(), start + std::chrono::milliseconds(chunk.atMs), out);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].kind, c.expected[i].first) << i;
            EXPECT_EQ(out[i].bytes, c.expected[i].second) << i;
        }
    }
}

TEST(RequestFramer, WaitsForTheRestOfARequest) {
    RequestFramer framer;
    const Bytes identify = frame(1);
    const auto now = std::chrono::steady_clock::now();
    std::vector<Request> out;
    // The CRC byte is still missing, and the seven bytes must not come out as noise either.
    framer.feed(identify.data(), 7, now, out);
    EXPECT_TRUE(out.empty());
    framer.feed(identify.data() + 7, 1, now, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, identify);
}

} // namespace

} // namespace lumbra
