// The USB converter between logger and host: packets to the host that leave full or when the
// latency timer runs out (the timer running from the last packet), the host's bytes brought
// to the logger by 1 ms USB frames, and both as the simulator's trace records them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "base/JsonText.h"
#include "link/LoggerCommands.h"
#include "sim/ConverterModel.h"
#include "tests/sim/SimTestKit.h"

namespace lumbra {

namespace {

using Clock = ConverterModel::Clock;
using Ms = std::chrono::duration<double, std::milli>;

// Test times are milliseconds after this point. It lies an hour past the clock's epoch, so a time
// counted from the epoch would come out at -3600000 ms.
const Clock::time_point cStart = Clock::time_point() + std::chrono::hours(1);

Clock::time_point at(double ms) {
    return cStart + std::chrono::duration_cast<Clock::duration>(Ms(ms));
}

double msOf(Clock::time_point t) {
    return Ms(t - cStart).count();
}

// The first byte comes at firstMs and each next one spacingMs later; a spacing of 0 brings them at
// once.
struct Arrival {
    size_t count;
    double firstMs;
    double spacingMs;
};

// heldMs runs from the arrival of a packet's first byte to its sending: bytes that come at 5 ms
// and leave at 16 ms were held 11 ms.
struct Sent {
    double atMs;
    size_t size;
    bool full;
    double heldMs;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << "{" << s.atMs << " ms, " << s.size << " bytes, " << (s.full ? "full" : "timer") << ", held "
               << s.heldMs << " ms}";
}

// Rounds to whole microseconds, since the defaulted comparison of Sent needs equal doubles and
// converted clock ticks may carry tiny fractions.
double rounded(double ms) {
    return std::round(ms * 1000.0) / 1000.0;
}

TEST(ConverterModel, PacketsLeaveFullOrWhenTheTimerFromTheLastPacketRunsOut) {
    const struct {
        const char* what;
        int latencyMs;
        std::vector<Arrival> arrivals;
        // Expected packets, in order. 139 bytes at 5 ms split into 62, 62 and 15; the last full
        // packet restarts the 16 ms timer, so the rest leaves at 21 ms. For 8 bytes at 40 ms the
        // idle timer has ticked at 16 and 32, so they leave at 48, held 8 ms. Of 70 bytes 1 ms
        // apart the 62nd comes at 61 ms and the 63rd at 62, so the rest leaves at 161, held 99 ms.
        std::vector<Sent> sent;
    } cases[] = {
        {"a short answer waits for the timer", 16, {{8, 5, 0}}, {{16, 8, false, 11}}},
        {"two full packets at once, the rest a whole timer after them",
         16,
         {{139, 5, 0}},
         {{5, 62, true, 0}, {5, 62, true, 0}, {21, 15, false, 16}}},
        {"idle, the timer ticks on with status packets", 16, {{8, 40, 0}}, {{48, 8, false, 8}}},
        {"the low-latency timer", 1, {{8, 5.25, 0}}, {{6, 8, false, 0.75}}},
        {"bytes on a slow line leave a timer's worth at a time",
         16,
         {{40, 0.5, 1}},
         {{16, 16, false, 15.5}, {32, 16, false, 15.5}, {48, 8, false, 15.5}}},
        {"the 62nd byte sends at once and restarts the timer",
         100,
         {{70, 0, 1}},
         {{61, 62, true, 61}, {161, 8, false, 99}}},
        {"a second answer keeps behind the first", 16, {{4, 3, 0}, {4, 1, 0}}, {{16, 8, false, 13}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConverterModel converter(std::chrono::milliseconds(c.latencyMs), cStart);
        // In the last case the second answer carries an earlier time (1 ms) than the first (3 ms),
        // yet the hold of 13 ms counts from 3 ms.
        for (const Arrival& a : c.arrivals)
            converter.receive(std::vector<uint8_t>(a.count, 0x5A), at(a.firstMs),
                              std::chrono::duration_cast<Clock::duration>(Ms(a.spacingMs)));
        EXPECT_EQ(msOf(converter.nextPacketAt()), c.sent.front().atMs);
        // One clock tick before the due time nothing may leave; taking up to 1000 ms then collects
        // every packet, as that is past all expected times.
        EXPECT_TRUE(converter.takePackets(converter.nextPacketAt() - Clock::duration(1)).empty());
        std::vector<Sent> sent;
        for (const ConverterModel::Packet& p : converter.takePackets(at(1000)))
            sent.push_back({rounded(msOf(p.sentAt)), p.bytes.size(), p.full, rounded(Ms(p.held).count())});
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(converter.empty());
        EXPECT_EQ(converter.nextPacketAt(), Clock::time_point::max());
    }
}

TEST(ConverterModel, KeepsTheBytesAndTheirOrder) {
    ConverterModel converter(std::chrono::milliseconds(16), cStart);
    std::vector<uint8_t> bytes(139);
    // Steps of 7 modulo 256 do not repeat within 139 bytes, so a lost or swapped byte changes the
    // sequence.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    converter.receive(bytes, at(2), std::chrono::microseconds(1041));
    std::vector<uint8_t> received;
    for (const ConverterModel::Packet& p : converter.takePackets(at(1000)))
        received.insert(received.end(), p.bytes.begin(), p.bytes.end());
    EXPECT_EQ(received, bytes);
}

TEST(ConverterModel, TheHostsBytesReachTheLoggerWithTheNextUsbFrame) {
    const ConverterModel converter(std::chrono::milliseconds(16), cStart);
    // A byte written exactly at a frame's start misses that frame: 6 ms gives 7, not 6.
    const std::pair<double, double> cases[] = {{0, 1}, {5.3, 6}, {6, 7}, {6.999, 7}};
    for (const auto& [written, reached] : cases)
        EXPECT_EQ(msOf(converter.towardsLogger(at(written))), reached) << written;
}

// The trace of a simulator behind a converter: what it received, answered, and sent on.
struct TraceEntries {
    std::vector<Json> in, out, usb;
};

TraceEntries readTrace(const std::string& path) {
    TraceEntries entries;
    for (const std::string& line : fileLines(path)) {
        const auto e = parseJson(line);
        EXPECT_TRUE(e) << line;
        if (!e)
            continue;
        const std::string dir = jsonString(*e, "dir");
        if (dir == "in")
            entries.in.push_back(*e);
        else if (dir == "out")
            entries.out.push_back(*e);
        else if (dir == "usb")
            entries.usb.push_back(*e);
    }
    return entries;
}

// Runs two exchanges, a data record and an identify, so that without retries the trace holds two
// requests and two answers. No virtual clock is installed here, and the trace is read while the
// logger still lives.
TraceEntries exchangeBehindConverter(const std::string& latencyMs, const ImageFiles& files, bool pace = false) {
    const std::string trace = files.dir.file("trace-" + latencyMs + ".jsonl");
    std::vector<std::string> args = {
        "--instant", "--start-in-bootloader", "--converter-latency-ms", latencyMs, "--trace", trace};
    if (pace)
        args.emplace_back("--pace");
    SimulatedLogger logger(settingsFromArgs(args, files.imagePath));
    LinkProbe link(0, tCMD0, logger.port());
    EXPECT_TRUE(link.openLink());
    // As text the record has 139 characters: a colon and two hex digits for each of 4 header
    // bytes, 64 data bytes and the checksum.
    const std::string record = dataRecordLine(0x0110);
    EXPECT_EQ(exchange(link, record, 64), record) << "the read-back passes whole";
    EXPECT_EQ(identify(link).first, 0xC802);
    link.closePort();
    return readTrace(trace);
}

// A read-back of 139 characters leaves as two full packets at once and the rest a whole timer
// later; the identify's answer waits for the timer; requests arrive on whole milliseconds.
TEST(ConverterInSimulator, TheTraceShowsEveryPacketAndItsHold) {
    const ImageFiles files;
    const TraceEntries e = exchangeBehindConverter("16", files);
    ASSERT_EQ(e.out.size(), 2u);
    ASSERT_EQ(e.usb.size(), 4u);
    const double readBackAt = *jsonNumber(e.out[0], "time_ms");
    const struct {
        size_t bytes;
        const char* sent;
        double afterAnswerMs;
        double heldMs;
    } readBack[] = {{62, "full", 0, 0}, {62, "full", 0, 0}, {15, "timer", 16, 16}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The trace gives bytes as hex, two characters each, so a full packet of 62 shows as 124.
        EXPECT_EQ(jsonString(e.usb[i], "bytes").size(), 2 * readBack[i].bytes);
        EXPECT_EQ(jsonString(e.usb[i], "sent"), readBack[i].sent);
        EXPECT_NEAR(*jsonNumber(e.usb[i], "time_ms") - readBackAt, readBack[i].afterAnswerMs, 0.002);
        EXPECT_EQ(*jsonNumber(e.usb[i], "held_ms"), readBack[i].heldMs);
    }
    const Json& identifyPacket = e.usb[3];
    EXPECT_EQ(jsonString(identifyPacket, "bytes"), jsonString(e.out[1], "bytes"));
    EXPECT_EQ(jsonString(identifyPacket, "sent"), "timer");
    // The identify's answer arrives somewhere between two ticks of the timer, so its hold has
    // bounds and no exact value.
    EXPECT_GT(*jsonNumber(identifyPacket, "held_ms"), 0);
    EXPECT_LE(*jsonNumber(identifyPacket, "held_ms"), 16);
    ASSERT_EQ(e.in.size(), 2u);
    for (const Json& request : e.in) {
        const double t = *jsonNumber(request, "time_ms");
        EXPECT_EQ(t, std::round(t)) << "a USB frame's start";
    }
}

// Paced, the read-back reaches the converter a character every 1.04 ms: each tick of the
// timer sends what came since the one before, never a full packet.
TEST(ConverterInSimulator, ASlowLineFillsNoPacket) {
    const ImageFiles files;
    const TraceEntries e = exchangeBehindConverter("16", files, true);
    ASSERT_EQ(e.out.size(), 2u);
    size_t readBack = 0;
    for (const Json& packet : e.usb) {
        if (readBack >= 139)
            break; // the identify's answer
        const size_t bytes = jsonString(packet, "bytes").size() / 2;
        EXPECT_EQ(jsonString(packet, "sent"), "timer");
        // At 1.04 ms a character, a 16 ms tick brings at most 16: the first at 0 and the sixteenth
        // at 15.6 ms.
        EXPECT_LE(bytes, 16u);
        EXPECT_LE(*jsonNumber(packet, "held_ms"), 16);
        readBack += bytes;
    }
    // The exact sum also shows that no packet joins the end of the read-back to the identify's
    // answer.
    EXPECT_EQ(readBack, 139u);
}

TEST(ConverterInSimulator, NoneByDefault) {
    const ImageFiles files;
    // A latency of 0 means no converter: answers are traced as out, but no packet as usb.
    const TraceEntries e = exchangeBehindConverter("0", files);
    EXPECT_EQ(e.out.size(), 2u);
    EXPECT_TRUE(e.usb.empty());
}

} // namespace

} // namespace lumbra
