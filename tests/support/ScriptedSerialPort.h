// Test doubles shared by the test areas (link, engine, procedure, simulator, window).
//
// ScriptedSerialPort  a SerialPort without a device. Reads take the next scripted reply in
//                     order (bytes, a frame with its CRC, a text line, silence); with the
//                     script used up, the responder (if set) answers from the last write,
//                     else reads are silent. failNext() makes one later call of an operation
//                     fail, shortWriteNext() cuts one write short, refuseOpen() makes opens
//                     fail. It records every write and an ordered log of calls. Operations on
//                     a handle that is not open fail, as on a real port.
// UseSerialPort       installs a port as currentSerialPort() for one scope.
// (VirtualClock.h, PtyPair.h, LinkProbe.h, FakeLogger.h hold the others.)
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/SerialPort.h"

namespace lumbra {

enum class PortOp { open, close, clearError, purge, write, read };

using Bytes = std::vector<uint8_t>;

// An answer frame: status byte, six payload bytes and the CRC-8 of the seven.
Bytes answerFrame(uint8_t status, const std::array<uint8_t, 6>& payload = {});

class ScriptedSerialPort : public SerialPort {
public:
    static inline const PortHandle cHandle = handleFromNumber(7);

    // Read script, consumed one reply per read call; a reply longer than the read is cut.
    void reply(Bytes bytes);
    void replyFrame(uint8_t status, const std::array<uint8_t, 6>& payload = {});
    void replyText(const std::string& text);
    void replySilence(int reads = 1);
    // Answers reads once the script is used up: (bytes last written, bytes wanted) -> reply.
    using Responder = std::function<Bytes(const Bytes& lastWrite, size_t wanted)>;
    void setResponder(Responder responder);

    // The call of op that comes after `skip` further calls of it fails.
    void failNext(PortOp op, int skip = 0);
    // The next write accepts only `accepted` bytes (the call itself succeeds).
    void shortWriteNext(size_t accepted);
    void refuseOpen(bool refuse = true);
    // Runs at the start of every call, outside the double's lock (e.g. to set gCancel).
    void onCall(std::function<void(PortOp)> hook);

    Bytes allWritten() const;
    std::vector<Bytes> writes() const;
    std::vector<PortOp> calls() const;
    int count(PortOp op) const;
    bool isOpen() const;
    std::string openedName() const;
    int32_t openedBaud() const;

    PortHandle open(const std::string& name, int32_t baud) override;
    bool close(PortHandle h) override;
    bool clearError(PortHandle h) override;
    bool purge(PortHandle h) override;
    bool write(PortHandle h, const uint8_t* data, size_t n, size_t& written) override;
    bool read(PortHandle h, uint8_t* data, size_t n, size_t& got) override;

private:
    // Logs the call; false when it is to fail.
    bool enter(PortOp op, PortHandle h);
    Bytes nextReply(size_t wanted);

    mutable std::mutex mutex_;
    std::deque<Bytes> script_;
    Responder responder_;
    std::set<std::pair<PortOp, int>> failures_; // (op, call number)
    std::deque<size_t> shortWrites_;
    bool refuseOpen_ = false;
    std::function<void(PortOp)> hook_;
    std::vector<Bytes> writes_;
    std::vector<PortOp> calls_;
    bool open_ = false;
    std::string openedName_;
    int32_t openedBaud_ = 0;
};

// Restores the port that was current before, so installations may nest.
class UseSerialPort {
public:
    explicit UseSerialPort(SerialPort& port) : previous_(&currentSerialPort()) { setCurrentSerialPort(&port); }
    ~UseSerialPort() { setCurrentSerialPort(previous_); }
    UseSerialPort(const UseSerialPort&) = delete;
    UseSerialPort& operator=(const UseSerialPort&) = delete;

private:
    SerialPort* previous_;
};

} // namespace lumbra
