// The whole update procedure against a far end whose every answer comes from the input:
// literal bytes, valid frames or record lines with fuzzed content, echoes of what was sent,
// or silence. Whatever the answers, the run must end with exactly one final notification
// after closing the port, and cNT_DONE only when the answers really confirmed every record
// of the chosen image with the vector table last, the start record, and the image's class.
#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "engine/NotificationQueue.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "engine/uLumbraCommThread.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "link/LoggerCommands.h"
#include "link/SerialPort.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/ScriptedSerialPort.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

namespace {

constexpr uint8_t cEcho = 0xF0;
constexpr uint8_t cValidFrame = 0xF1;
constexpr uint8_t cValidRecord = 0xF2;
constexpr uint16_t cVectorTable = 0x03DF;

std::string recordLine(uint8_t n, uint16_t address, uint8_t type, const std::string& data) {
    RecordBuffer r{};
    r[0] = n;
    r[1] = static_cast<uint8_t>(address >> 8);
    r[2] = static_cast<uint8_t>(address & 0xFF);
    r[3] = type;
    std::copy_n(data.begin(), std::min<size_t>(n, data.size()), r.begin() + 4);
    std::string line;
    recordToLine(r, line);
    return line;
}

Bytes frameBytes(uint8_t b0, const std::array<uint8_t, 6>& p) {
    Bytes f{b0, p[0], p[1], p[2], p[3], p[4], p[5], 0};
    f[7] = crc8(f.data(), 7);
    return f;
}

Bytes toBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A small image file as source 0: data records, an extended-address record, the vector
// table in the middle and the end record; the header fits the usual logger.
void loadSmallFileImage() {
    gFileHeader = TBl3FileHeader{26151, 1, 16, 16, 18, "01.01.2024 00:00:00", 3, 0};
    gFileLines.clear();
    for (const uint16_t block : std::array<uint16_t, 4>{0x0148, 0x0149, 0x03DF, 0x014A})
        gFileLines.push_back(recordLine(64, block, 0, std::string(64, static_cast<char>(block))));
    gFileLines.insert(gFileLines.begin() + 1, recordLine(2, 0, 4, "\x00\x01"));
    gFileLines.push_back(":00000001FF");
}

// The far end. Every read takes the next instruction of the input.
struct Peer {
    struct Exchange {
        size_t writeIndex; // index of the write that the answer follows
        Bytes answer;
    };

    explicit Peer(FuzzInput& in) : input(in) {}

    Bytes answer(const Bytes& lastWrite, size_t wanted, size_t writeCount) {
        Bytes out = instruction(lastWrite, wanted);
        out.resize(std::min(out.size(), wanted));
        log.push_back({writeCount - 1, out});
        return out;
    }

    Bytes instruction(const Bytes& lastWrite, size_t wanted) {
        if (input.empty())
            return {};
        const uint8_t tag = input.byte();
        if (tag < cEcho) {
            const std::string literal = input.bytes(tag);
            return toBytes(literal);
        }
        if (tag == cEcho)
            return lastWrite;
        if (tag == cValidFrame) {
            const uint8_t status = input.byte();
            std::array<uint8_t, 6> payload{};
            for (auto& b : payload)
                b = input.byte();
            return frameBytes(status, payload);
        }
        if (tag == cValidRecord && wanted >= 11) {
            const auto n = static_cast<uint8_t>(std::min<size_t>((wanted - 11) / 2, 64));
            const uint8_t high = input.byte();
            const uint8_t low = input.byte();
            const uint8_t type = input.byte();
            return toBytes(recordLine(n, makeWord(high, low), type, input.bytes(n)));
        }
        return {};
    }

    FuzzInput& input;
    std::vector<Exchange> log;
};

// The far end's port: a double that keeps every write and answers each read through the
// peer. Lean on purpose, so that a run of thousands of exchanges stays fast.
class PeerPort : public SerialPort {
public:
    static inline const PortHandle cHandle = handleFromNumber(5);
    explicit PeerPort(Peer& peer) : peer_(peer) {}

    PortHandle open(const std::string&, int32_t) override {
        ++opens;
        isOpen = true;
        return cHandle;
    }
    bool close(PortHandle h) override {
        ++closes;
        const bool was = isOpen && h == cHandle;
        isOpen = false;
        return was;
    }
    bool clearError(PortHandle h) override { return isOpen && h == cHandle; }
    bool purge(PortHandle h) override { return isOpen && h == cHandle; }
    bool write(PortHandle h, const uint8_t* data, size_t n, size_t& written) override {
        written = 0;
        if (!isOpen || h != cHandle)
            return false;
        sent.emplace_back(data, data + n);
        written = n;
        return true;
    }
    bool read(PortHandle h, uint8_t* data, size_t n, size_t& got) override {
        got = 0;
        if (!isOpen || h != cHandle)
            return false;
        const Bytes answer = peer_.answer(sent.empty() ? Bytes{} : sent.back(), n, sent.size());
        got = answer.size();
        std::copy(answer.begin(), answer.end(), data);
        return true;
    }

    std::vector<Bytes> sent;
    int opens = 0;
    int closes = 0;
    bool isOpen = false;

private:
    Peer& peer_;
};

class ProbeThread : public TLumbraCommThread {
public:
    using TLumbraCommThread::TLumbraCommThread;
};

bool isFinal(int32_t code) {
    return code == cNT_DONE || code == cNT_ERROR || code == cNT_COMM_RETRY;
}

bool validFrame(const Bytes& a) {
    return a.size() == 8 && crc8(a.data(), 7) == a[7] && (a[0] & 0x20) == 0;
}

std::vector<std::string> chosenImageLines(int32_t source) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i <= getLastLineIndex(source); ++i) {
        TBl3FileHeader h;
        int32_t last = 0;
        std::string line;
        imageAccess(source, cImageItemLine, i, h, last, line);
        lines.push_back(line);
    }
    return lines;
}

// Index of the last write equal to one of the lines, or -1.
long lastWriteOf(const std::vector<Bytes>& writes, const std::vector<std::string>& lines) {
    for (long i = static_cast<long>(writes.size()) - 1; i >= 0; --i)
        for (const auto& line : lines)
            if (writes[static_cast<size_t>(i)] == toBytes(line))
                return i;
    return -1;
}

std::string commandLine(uint8_t command) {
    return recordLine(1, 0, 5, std::string(1, static_cast<char>(command)));
}

// The lines sent between after and before whose answer repeated them exactly.
std::set<Bytes> confirmedLines(const Peer& peer, const std::vector<Bytes>& writes, long after, long before) {
    std::set<Bytes> lines;
    for (const auto& e : peer.log) {
        const auto w = static_cast<long>(e.writeIndex);
        if (w > after && w < before && e.answer == writes[e.writeIndex])
            lines.insert(e.answer);
    }
    return lines;
}

// The last read-back that confirmed a 64-byte data line between erase and start.
Bytes lastConfirmedDataLine(const Peer& peer, const std::vector<Bytes>& writes, long erase, long start) {
    Bytes last;
    for (const auto& e : peer.log) {
        const auto w = static_cast<long>(e.writeIndex);
        if (w > erase && w < start && writes[e.writeIndex].size() == 139 && e.answer == writes[e.writeIndex])
            last = e.answer;
    }
    return last;
}

void checkFormatConfirmed(const Peer& peer, const std::vector<Bytes>& writes, long start) {
    const Bytes status = frameBytes(0x80 | cFC_MEMORY, {cFMT_STATUS, 0, 0, 0, 0, 0});
    int expectedBlock = 1023;
    bool blockDone = true;
    for (const auto& e : peer.log) {
        if (static_cast<long>(e.writeIndex) <= start)
            continue;
        const Bytes& w = writes[e.writeIndex];
        if (w.size() == 8 && w[0] == (0x80 | cFC_MEMORY) && w[1] == cFMT_BLOCK && validFrame(e.answer)) {
            // Each block is accepted once, from 1023 down, and only after the one before it
            // reported done.
            FUZZ_CHECK(blockDone && makeWord(w[4], w[3]) == expectedBlock);
            --expectedBlock;
            blockDone = false;
        } else if (w == status && validFrame(e.answer) && (e.answer[1] & 0x80)) {
            blockDone = true;
        }
    }
    FUZZ_CHECK(expectedBlock == -1 && blockDone);
    const Bytes final = frameBytes(0x80 | cFC_FINAL, {2, 0, cGUARD1, cGUARD2, 0, 0});
    FUZZ_CHECK(!writes.empty() && writes.back() == final);
}

// cNT_DONE must rest on answers that confirmed the whole update.
void checkSuccessConfirmed(const Peer& peer, const std::vector<Bytes>& writes) {
    const int32_t source = gImageIndex.load();
    FUZZ_CHECK(source >= 0);
    const std::vector<std::string> lines = chosenImageLines(source);
    const long erase = lastWriteOf(writes, {commandLine(cBL_ERASE), commandLine(cBL_ERASE_BL)});
    const long start = lastWriteOf(writes, {commandLine(cBL_START_APPLICATION), commandLine(cBL_START_APPLICATION_BL)});
    FUZZ_CHECK(erase >= 0 && start > erase);
    const std::set<Bytes> confirmed = confirmedLines(peer, writes, erase, start);
    Bytes vectorLine;
    for (const auto& line : lines) {
        RecordBuffer r{};
        if (!lineToRecord(line, r) || r[0] != 64 || r[3] != 0)
            continue;
        FUZZ_CHECK(confirmed.count(toBytes(line)) == 1);
        if (makeWord(r[1], r[2]) == cVectorTable)
            vectorLine = toBytes(line);
    }
    if (!vectorLine.empty())
        FUZZ_CHECK(lastConfirmedDataLine(peer, writes, erase, start) == vectorLine);

    const TBl3FileHeader h = getImageHeader(source);
    const Bytes identify = frameBytes(0x80 | cFC_IDENTIFY, {});
    const bool classSeen = std::any_of(peer.log.begin(), peer.log.end(), [&](const Peer::Exchange& e) {
        return static_cast<long>(e.writeIndex) > start && writes[e.writeIndex] == identify && validFrame(e.answer) &&
               makeWord(e.answer[2], e.answer[3]) == h.kest_class;
    });
    FUZZ_CHECK(classSeen);
    if (gFormatMemory)
        checkFormatConfirmed(peer, writes, start);
}

void configureRun(uint8_t flags) {
    resetRunFlags();
    gCheckClass = (flags & 0x01) != 0;
    gCheckPlatform = (flags & 0x02) != 0;
    gCheckFirmware = (flags & 0x04) != 0;
    gFormatMemory = (flags & 0x08) != 0;
    gInfoOnly = (flags & 0x10) != 0;
    gCancel = false;
    if (flags & 0x20) {
        gImageIndex = cNoImageSource;
    } else {
        loadSmallFileImage();
        gImageIndex = cFileImageSource;
    }
}

} // namespace

} // namespace lumbra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumbra;
    FuzzInput in(data, size);
    configureRun(in.byte());

    Peer peer(in);
    PeerPort port(peer);
    VirtualClock clock;
    UseSerialPort usePort(port);
    UseClock useClock(clock);
    NotificationQueue queue;
    {
        ProbeThread worker(queue.handle(), tCMD0, "ttyFuzz");
        worker.runHere();
    }
    const std::vector<Notification> posted = queue.takeAll();

    FUZZ_CHECK(!posted.empty() && isFinal(posted.back().code));
    FUZZ_CHECK(std::count_if(posted.begin(), posted.end(), [](const Notification& n) { return isFinal(n.code); }) == 1);
    FUZZ_CHECK(!port.isOpen && port.opens == 1 && port.closes == 1);

    const bool erased = lastWriteOf(port.sent, {commandLine(cBL_ERASE), commandLine(cBL_ERASE_BL)}) >= 0;
    if (gInfoOnly)
        FUZZ_CHECK(!erased);
    const Notification final = posted.back();
    if (final.code == cNT_DONE)
        checkSuccessConfirmed(peer, port.sent);
    if (final.code == cNT_ERROR)
        FUZZ_CHECK(final.value != 0 && final.value != cEX_NO_ANSWER && final.value != cEX_PORT_NOT_READY);
    for (const Notification& n : posted)
        if (n.code == cNT_PROGRESS)
            FUZZ_CHECK(n.value >= 0 && n.value <= 99);
    return 0;
}
