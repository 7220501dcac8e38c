/*
 * Runs one logger command on a detached thread over a serial port and posts the outcome to a
 * window handle. start launches Execute, and runToEnd opens the port, wakes the logger, calls
 * process and closes the port, turning whatever was thrown into the pair that Execute posts last.
 * Command frames and text lines both go through withRetries, which repeats an attempt that returns
 * false. A shared count of workers lets waitForAllWorkers block until they have ended.
 */
#include "engine/uCommThread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/Clock.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "link/LoggerCommands.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"
#include "link/uRS232.h"

namespace lumbra {

namespace {

constexpr int32_t cBaudRate = 9600;
constexpr int cAttempts = 5;
constexpr uint32_t cRetryPauseMs = 100;
constexpr uint32_t cWakePauseMs = 100;
constexpr size_t cFrameSize = 8;
constexpr uint8_t cErrorFlag = 0x20;

// Runs attempt up to five times, 100 ms apart, checking the cancel flag before each one.
template <class Attempt> bool withRetries(Attempt attempt) {
    // Five failed attempts cost four pauses, 400 ms in all, since none follows the last. An
    // exception from attempt leaves the loop at once; only a false result is retried.
    for (int i = 1; i <= cAttempts; ++i) {
        if (gCancel.load(std::memory_order_relaxed))
            throw EKest(cEX_CANCELLED);
        if (attempt())
            return true;
        if (i < cAttempts)
            currentClock().sleepMs(cRetryPauseMs);
    }
    return false;
}

// Workers started and not yet freed. Never destroyed: the last worker may still be on its
// way out while the program exits.
struct RunningWorkers {
    std::mutex mutex;
    std::condition_variable allEnded;
    int count = 0;
};

RunningWorkers& runningWorkers() {
    static auto* workers = new RunningWorkers;
    return *workers;
}

void workerStarted() {
    RunningWorkers& w = runningWorkers();
    std::lock_guard lock(w.mutex);
    ++w.count;
}

void workerEnded() {
    RunningWorkers& w = runningWorkers();
    std::lock_guard lock(w.mutex);
    if (--w.count == 0)
        w.allEnded.notify_all();
}

} // namespace

TCommThread::TCommThread(int32_t hWindow, TCmd cmd, std::string sPort)
    : FCmd(cmd), FhWindow(hWindow), FsPort(std::move(sPort)) {}

void TCommThread::start() {
    // Counted before the thread exists, so a waitForAllWorkers call right after start cannot miss
    // this worker. If the thread cannot be created, the count is taken back and the object is not
    // deleted here.
    workerStarted();
    try {
        std::thread([this] {
            try {
                Execute();
            } catch (...) {
                // Execute turns every failure into a notification; nothing is left to do.
            }
            // The worker owns the object, which must therefore come from new and not be used by
            // the caller once start has succeeded. Deleting before workerEnded means a waiter
            // wakes only after the object is gone.
            delete this;
            workerEnded();
        }).detach();
    } catch (...) {
        workerEnded();
        throw;
    }
}

// Must not be called from a worker: its own count would keep it waiting forever.
void TCommThread::waitForAllWorkers() {
    RunningWorkers& w = runningWorkers();
    std::unique_lock lock(w.mutex);
    w.allEnded.wait(lock, [&w] { return w.count == 0; });
}

void TCommThread::Execute() {
    const auto [code, value] = runToEnd();
    post(code, value);
}

std::pair<int32_t, int32_t> TCommThread::runToEnd() {
    std::pair<int32_t, int32_t> result;
    try {
        openPort();
        resetProgress();
        wakeLogger();
        process();
        result = {cNT_DONE, FCmd}; // the command as the run left it
    } catch (const EKest& e) {
        // A logger that stayed silent through the retries is reported apart from other errors,
        // with the command as value instead of the exception code.
        if (e.iException == cEX_NO_ANSWER)
            result = {cNT_COMM_RETRY, FCmd};
        else
            result = {cNT_ERROR, e.iException};
    } catch (...) {
        result = {cNT_ERROR, 0};
    }
    // Reached after success and after every caught failure, so the port is closed before Execute
    // posts the result.
    closePort();
    return result;
}

void TCommThread::openPort() {
    FhPort = openComPort(FsPort, cBaudRate);
    if (FhPort == INVALID_HANDLE_VALUE)
        throw EKest(cEX_PORT_NOT_READY);
}

void TCommThread::wakeLogger() {
    for (int i = 0; i < 2; ++i) {
        // No answer is expected, so the attempt succeeds once the whole frame is written; the
        // pause then gives the logger time before the next frame.
        sendCommand(false, cFC_WAKE);
        sleepMs(cWakePauseMs);
    }
}

void TCommThread::closePort() {
    if (FhPort == INVALID_HANDLE_VALUE)
        return;
    closeComPort(FhPort);
    // Marks the port closed, so a second call does nothing.
    FhPort = INVALID_HANDLE_VALUE;
}

// Clears the line state and throws away stale input before an attempt.
void TCommThread::clearPort(SerialPort& port) {
    if (!port.clearError(FhPort))
        throw EKest(cEX_PORT_IO, "ClearCommError");
    if (!port.purge(FhPort))
        throw EKest(cEX_PORT_IO, "PurgeComm");
}

// False asks withRetries for another attempt, as after a short write or a damaged answer. A throw
// ends the attempts, as for a failing port call.
bool TCommThread::transferFrame(bool answerExpected) {
    SerialPort& port = currentSerialPort();
    clearPort(port);
    size_t written = 0;
    if (!port.write(FhPort, FTxBuffer.data(), cFrameSize, written))
        throw EKest(cEX_PORT_IO, "WriteFile");
    if (written < cFrameSize)
        return false;
    if (!answerExpected)
        return true;
    size_t got = 0;
    if (!port.read(FhPort, FRxBuffer.data(), cFrameSize, got))
        throw EKest(cEX_PORT_IO, "ReadFile");
    // The last byte must be the CRC of the seven before it.
    if (got < cFrameSize || crc8(FRxBuffer.data(), cFrameSize - 1) != FRxBuffer[cFrameSize - 1])
        return false;
    // Looked at only once the CRC holds, so a garbled first byte is retried instead of being taken
    // for an error from the logger.
    if (FRxBuffer[0] & cErrorFlag)
        throw EKest(cEX_LOGGER_ERROR, "Kest Exception!");
    return true;
}

void TCommThread::sendCommand(bool answerExpected, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4,
                              uint8_t p5, uint8_t p6) {
    if (command == cFC_WAKE) {
        // The wake frame is eight zero bytes, without the command flag or a CRC.
        std::fill_n(FTxBuffer.begin(), cFrameSize, uint8_t{0});
    } else {
        FTxBuffer[0] = static_cast<uint8_t>(command | cCommandFrameFlag);
        const uint8_t params[] = {p1, p2, p3, p4, p5, p6};
        std::copy(std::begin(params), std::end(params), FTxBuffer.begin() + 1);
        FTxBuffer[7] = crc8(FTxBuffer.data(), cFrameSize - 1);
    }
    // The frame is built once and transferFrame only reads FTxBuffer, so each retry sends the same
    // bytes.
    if (!withRetries([&] { return transferFrame(answerExpected); }))
        throw EKest(cEX_NO_ANSWER);
}

bool TCommThread::transferLine(const std::string& line, uint8_t dataCount) {
    // Leaves getAnswerLine an empty text when the write fails or no answer is expected.
    FRxCnt = 0;
    SerialPort& port = currentSerialPort();
    clearPort(port);
    size_t written = 0;
    if (!port.write(FhPort, reinterpret_cast<const uint8_t*>(line.data()), line.size(), written))
        throw EKest(cEX_PORT_IO, "WriteFile");
    if (written < line.size())
        throw EKest(cEX_PORT_IO, "WriteFile <> txCnt");
    if (dataCount == 0)
        return true;
    // One leading character plus two for each of the dataCount + 5 bytes checked below: a
    // dataCount of 16 gives 1 + 2 * 21 = 43.
    const size_t answerLength = 2u * dataCount + 11;
    size_t got = 0;
    if (!port.read(FhPort, FRxBuffer.data(), answerLength, got))
        throw EKest(cEX_PORT_IO, "ReadFile");
    FRxCnt = static_cast<int32_t>(answerLength);
    if (got < answerLength)
        return false;
    // A character that is not a hex digit makes the answer as invalid as a wrong checksum.
    uint8_t checksum = 0;
    return lineChecksum(reinterpret_cast<const char*>(FRxBuffer.data() + 1), dataCount + 5, checksum) && checksum == 0;
}

// With raiseOnFailure false the caller gets false after the last attempt and decides itself;
// cancelling and port errors still throw.
bool TCommThread::sendLine(const std::string& line, uint8_t dataCount, bool raiseOnFailure) {
    if (withRetries([&] { return transferLine(line, dataCount); }))
        return true;
    if (raiseOnFailure)
        throw EKest(cEX_NO_ANSWER);
    return false;
}

void TCommThread::getAnswerLine(std::string& text) const {
    text.assign(reinterpret_cast<const char*>(FRxBuffer.data()), static_cast<size_t>(FRxCnt));
}

void TCommThread::setProgress(int32_t a, int32_t b) {
    // 64-bit, so a large a cannot overflow; a zero b gives 0.
    const int64_t raw = b == 0 ? 0 : int64_t{a} * 99 / b;
    // Progress stops at 99, leaving the end to the closing notification. Fractions are cut off: 50
    // of 200 gives 24, and an a beyond b stays at 99.
    const auto percent = static_cast<int32_t>(std::clamp<int64_t>(raw, 0, 99));
    // Posting only changes keeps a long run of small steps from flooding the receiver.
    if (percent == FnProgres)
        return;
    FnProgres = percent;
    post(cNT_PROGRESS, percent);
}

void TCommThread::post(int32_t code, int32_t value) {
    // The result is ignored, so a run goes on even when its receiver has been unregistered.
    postMessage(FhWindow, WM_USER, code, value);
}

void TCommThread::sleepMs(uint32_t ms) {
    currentClock().sleepMs(ms);
}

} // namespace lumbra
