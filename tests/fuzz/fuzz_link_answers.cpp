// The answer side of the link: whatever the far end sends back to a frame or a record line
// (any bytes, any length, none), together with failing port calls, short writes and cancel
// requests, through the scripted port and a virtual clock. Each exchange must end in a
// valid answer, a failed attempt or a link failure code, never in anything else.
#include <vector>

#include "engine/uExceptions1V0.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/ScriptedSerialPort.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

namespace {

// The device-info request; what is sent does not matter here, only what comes back.
const std::string cRequestLine = ":0100000520DA";

struct Peer {
    explicit Peer(FuzzInput& in) : input(in) {}
    // The next answer: a length byte, then that many bytes of the input.
    Bytes answer() {
        const std::string bytes = input.bytes(input.byte());
        last = Bytes(bytes.begin(), bytes.end());
        return last;
    }
    FuzzInput& input;
    Bytes last;
};

struct Rig {
    explicit Rig(FuzzInput& in) : peer(in) {
        port.setResponder([this](const Bytes&, size_t) { return peer.answer(); });
        FUZZ_CHECK(link.openLink());
    }
    ~Rig() { link.closePort(); }
    Peer peer;
    ScriptedSerialPort port;
    VirtualClock clock;
    UseSerialPort usePort{port};
    UseClock useClock{clock};
    LinkProbe link;
};

bool frameAnswerValid(const LinkProbe& link) {
    return crc8(link.FRxBuffer.data(), 7) == link.FRxBuffer[7];
}

bool lineAnswerValid(const LinkProbe& link, uint8_t n) {
    uint8_t checksum = 1;
    return lineChecksum(reinterpret_cast<const char*>(link.FRxBuffer.data() + 1), n + 5, checksum) && checksum == 0;
}

void checkFrameAttempt(Rig& rig, bool answerExpected, bool shortWrite) {
    const bool ok = rig.link.transferFrame(answerExpected);
    if (!answerExpected) {
        FUZZ_CHECK(ok == !shortWrite);
        return;
    }
    if (ok) {
        FUZZ_CHECK(!shortWrite && rig.peer.last.size() >= 8);
        FUZZ_CHECK(frameAnswerValid(rig.link));
        FUZZ_CHECK((rig.link.FRxBuffer[0] & 0x20) == 0);
    } else {
        FUZZ_CHECK(shortWrite || rig.peer.last.size() < 8 || !frameAnswerValid(rig.link));
    }
}

void checkLineAttempt(Rig& rig, uint8_t n) {
    const bool ok = rig.link.transferLine(cRequestLine, n);
    std::string answer = "stale";
    rig.link.getAnswerLine(answer);
    if (n == 0) {
        FUZZ_CHECK(ok && answer.empty());
        return;
    }
    const size_t length = 2u * n + 11;
    FUZZ_CHECK(rig.link.FRxCnt == static_cast<int32_t>(length));
    FUZZ_CHECK(answer.size() == length);
    if (ok)
        FUZZ_CHECK(rig.peer.last.size() >= length && lineAnswerValid(rig.link, n));
    else
        FUZZ_CHECK(rig.peer.last.size() < length || !lineAnswerValid(rig.link, n));
}

void checkCommand(Rig& rig, uint8_t command) {
    rig.link.sendCommand(true, command); // answered, or it raises
    FUZZ_CHECK(frameAnswerValid(rig.link) && (rig.link.FRxBuffer[0] & 0x20) == 0);
}

void checkSendLine(Rig& rig, uint8_t n, bool raise) {
    const bool ok = rig.link.sendLine(cRequestLine, n, raise);
    if (ok && n > 0)
        FUZZ_CHECK(lineAnswerValid(rig.link, n));
    FUZZ_CHECK(ok || !raise);
}

enum class Fault { none, shortWrite, portFailure, cancel };

bool readsAnswer(int kind, uint8_t arg) {
    return kind == 0 || kind == 2 || (kind >= 3 && arg % 65 != 0);
}

// One operation chosen by the input, with at most one fault that it is sure to meet at its
// first attempt, so that every outcome can be traced back to what was injected.
void runOperation(Rig& rig, FuzzInput& in) {
    const int kind = in.byte() % 5;
    const uint8_t arg = in.byte();
    const uint8_t faultByte = in.byte();
    const auto fault = static_cast<Fault>(faultByte % 4);
    const bool raise = (faultByte & 0x80) != 0;
    const bool shortWrite = fault == Fault::shortWrite;
    if (shortWrite)
        rig.port.shortWriteNext((faultByte >> 2) % 8);
    if (fault == Fault::portFailure) {
        auto failing = static_cast<PortOp>(2 + (faultByte >> 2) % 4); // clear, purge, write, read
        if (failing == PortOp::read && !readsAnswer(kind, arg))
            failing = PortOp::write;
        rig.port.failNext(failing);
    }
    const bool sends = kind == 2 || kind == 4; // the operations that check the cancel flag
    gCancel = fault == Fault::cancel;
    const int writesBefore = rig.port.count(PortOp::write);
    int raised = 0;
    try {
        switch (kind) {
        case 0: checkFrameAttempt(rig, true, shortWrite); break;
        case 1: checkFrameAttempt(rig, false, shortWrite); break;
        case 2: checkCommand(rig, arg); break;
        case 3: checkLineAttempt(rig, arg % 65); break;
        default: checkSendLine(rig, arg % 65, raise); break;
        }
    } catch (const EKest& e) {
        raised = e.iException;
    }
    const bool lineShortWrite = shortWrite && kind >= 3;
    FUZZ_CHECK((raised == cEX_PORT_IO) == (fault == Fault::portFailure || lineShortWrite));
    FUZZ_CHECK((raised == cEX_CANCELLED) == (gCancel && sends));
    if (raised == cEX_CANCELLED)
        FUZZ_CHECK(rig.port.count(PortOp::write) == writesBefore);
    if (raised == cEX_NO_ANSWER)
        FUZZ_CHECK(kind == 2 || (kind == 4 && raise));
    if (raised == cEX_LOGGER_ERROR)
        FUZZ_CHECK((kind == 0 || kind == 2) && frameAnswerValid(rig.link) && (rig.link.FRxBuffer[0] & 0x20) != 0);
    FUZZ_CHECK(raised == 0 || raised == cEX_PORT_IO || raised == cEX_CANCELLED || raised == cEX_NO_ANSWER ||
               raised == cEX_LOGGER_ERROR);
}

} // namespace

} // namespace lumbra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumbra;
    FuzzInput in(data, size);
    {
        Rig rig(in);
        for (int ops = 0; ops < 64 && !in.empty(); ++ops)
            runOperation(rig, in);
    }
    gCancel = false;
    return 0;
}
