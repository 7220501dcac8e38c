/*
 * Simulates a serial port in memory, with one mutex guarding its script, logs and open state.
 * Every port operation first passes enter(), which runs the hook, logs the call and decides
 * whether it fails; only then does the operation act. Reads take their data from nextReply(), and
 * writes are stored for later inspection and for the responder.
 */
#include "tests/support/ScriptedSerialPort.h"

#include <algorithm>

#include "link/uConvert1V0.h"

namespace lumbra {

Bytes answerFrame(uint8_t status, const std::array<uint8_t, 6>& payload) {
    Bytes frame(8);
    frame[0] = status;
    std::copy(payload.begin(), payload.end(), frame.begin() + 1);
    // The CRC covers bytes 0 to 6 and goes into byte 7, the last of the frame.
    frame[7] = crc8(frame.data(), 7);
    return frame;
}

void ScriptedSerialPort::reply(Bytes bytes) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(bytes));
}

void ScriptedSerialPort::replyFrame(uint8_t status, const std::array<uint8_t, 6>& payload) {
    reply(answerFrame(status, payload));
}

void ScriptedSerialPort::replyText(const std::string& text) {
    reply(Bytes(text.begin(), text.end()));
}

void ScriptedSerialPort::replySilence(int reads) {
    // Each empty reply uses up one read, which succeeds with 0 bytes.
    for (int i = 0; i < reads; ++i)
        reply({});
}

void ScriptedSerialPort::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void ScriptedSerialPort::failNext(PortOp op, int skip) {
    std::lock_guard lock(mutex_);
    const auto done = std::count(calls_.begin(), calls_.end(), op);
    // Failures are keyed by the absolute call number. After two reads, failNext(PortOp::read, 1)
    // stores 2 + 1 + 1 = 4, so the third read passes and the fourth fails. As this is a set,
    // asking twice for the same call gives one failure.
    failures_.insert({op, static_cast<int>(done) + skip + 1});
}

void ScriptedSerialPort::shortWriteNext(size_t accepted) {
    std::lock_guard lock(mutex_);
    shortWrites_.push_back(accepted);
}

void ScriptedSerialPort::refuseOpen(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseOpen_ = refuse;
}

void ScriptedSerialPort::onCall(std::function<void(PortOp)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

Bytes ScriptedSerialPort::allWritten() const {
    std::lock_guard lock(mutex_);
    Bytes all;
    for (const auto& w : writes_)
        all.insert(all.end(), w.begin(), w.end());
    return all;
}

std::vector<Bytes> ScriptedSerialPort::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<PortOp> ScriptedSerialPort::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int ScriptedSerialPort::count(PortOp op) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), op));
}

bool ScriptedSerialPort::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::string ScriptedSerialPort::openedName() const {
    std::lock_guard lock(mutex_);
    return openedName_;
}

int32_t ScriptedSerialPort::openedBaud() const {
    std::lock_guard lock(mutex_);
    return openedBaud_;
}

bool ScriptedSerialPort::enter(PortOp op, PortHandle h) {
    std::function<void(PortOp)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = hook_;
    }
    // The hook runs on a copy and without the lock, so it may call methods such as writes() or
    // failNext(). A failure it requests with skip 0 for the same operation hits this very call,
    // which is not logged yet.
    if (hook)
        hook(op);
    std::lock_guard lock(mutex_);
    // Failed calls are logged and counted too, so the numbers in failures_ refer to attempts, not
    // successes.
    calls_.push_back(op);
    const int number = static_cast<int>(std::count(calls_.begin(), calls_.end(), op));
    if (failures_.erase({op, number}) > 0)
        return false;
    // open has no handle to check yet; the other operations need the port open and its own handle.
    return op == PortOp::open || (open_ && h == cHandle);
}

Bytes ScriptedSerialPort::nextReply(size_t wanted) {
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
        Bytes next = std::move(script_.front());
        script_.pop_front();
        return next;
    }
    // The responder runs with mutex_ held, so calling a method of this port from it would
    // deadlock.
    if (responder_)
        return responder_(writes_.empty() ? Bytes{} : writes_.back(), wanted);
    return {};
}

PortHandle ScriptedSerialPort::open(const std::string& name, int32_t baud) {
    if (!enter(PortOp::open, INVALID_HANDLE_VALUE))
        return INVALID_HANDLE_VALUE;
    std::lock_guard lock(mutex_);
    if (refuseOpen_ || open_ || name.empty())
        return INVALID_HANDLE_VALUE;
    open_ = true;
    openedName_ = name;
    openedBaud_ = baud;
    return cHandle;
}

bool ScriptedSerialPort::close(PortHandle h) {
    // A close made to fail leaves the port open, so a later open is refused until a close
    // succeeds.
    if (!enter(PortOp::close, h))
        return false;
    std::lock_guard lock(mutex_);
    open_ = false;
    return true;
}

bool ScriptedSerialPort::clearError(PortHandle h) {
    return enter(PortOp::clearError, h);
}

bool ScriptedSerialPort::purge(PortHandle h) {
    return enter(PortOp::purge, h);
}

bool ScriptedSerialPort::write(PortHandle h, const uint8_t* data, size_t n, size_t& written) {
    written = 0;
    if (!enter(PortOp::write, h))
        return false;
    std::lock_guard lock(mutex_);
    written = n;
    if (!shortWrites_.empty()) {
        // A limit above n has no effect. With a limit of 3, an 8-byte write returns true, reports
        // 3 written and records just those 3 bytes.
        written = std::min(n, shortWrites_.front());
        shortWrites_.pop_front();
    }
    writes_.emplace_back(data, data + written);
    return true;
}

bool ScriptedSerialPort::read(PortHandle h, uint8_t* data, size_t n, size_t& got) {
    got = 0;
    if (!enter(PortOp::read, h))
        return false;
    const Bytes answer = nextReply(n);
    // The reply has already left the script, so what exceeds n is lost rather than kept for the
    // next read.
    got = std::min(n, answer.size());
    std::copy_n(answer.begin(), got, data);
    return true;
}

} // namespace lumbra
