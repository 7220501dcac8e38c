// TCommThread: one worker thread per run. It owns the serial port for its whole life,
// wakes the logger, runs the model's procedure (process) and posts exactly one final
// notification (cNT_DONE, cNT_ERROR or cNT_COMM_RETRY) after the port is closed.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/Cancel.h"
#include "link/SerialPort.h"

namespace lumbra {

// tCMD_VERIFY compares the logger's memory with the image and leaves the logger where it
// was found; tCMD_VERIFY_START does the same and then starts the application, for the runs
// that follow a verify that found the application running (it is in its bootloader now).
enum TCmd : uint8_t { tCMD0 = 0, tCMD_VERIFY = 4, tCMD_VERIFY_START = 5 };

inline bool isVerifyCommand(int32_t cmd) {
    return cmd == tCMD_VERIFY || cmd == tCMD_VERIFY_START;
}

constexpr uint8_t cFC_WAKE = 255;

class TCommThread {
public:
    TCommThread(int32_t hWindow, TCmd cmd, std::string sPort);
    virtual ~TCommThread() = default;
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    // Starts Execute on its own thread; the object deletes itself when the thread ends.
    // The caller keeps the pointer only as a marker that a run is in progress.
    void start();
    // Runs Execute on the calling thread (tests); the caller keeps ownership.
    void runHere() { Execute(); }
    // Blocks until every started worker has ended and freed itself.
    static void waitForAllWorkers();

protected:
    void Execute();
    virtual void process() {}

    // Command frames.
    bool transferFrame(bool answerExpected);
    // Sends one frame (and takes its answer) with retries; raises cEX_NO_ANSWER when all fail.
    void sendCommand(bool answerExpected, uint8_t command, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0,
                     uint8_t p4 = 0, uint8_t p5 = 0, uint8_t p6 = 0);
    // Record lines.
    bool transferLine(const std::string& line, uint8_t dataCount);
    bool sendLine(const std::string& line, uint8_t dataCount, bool raiseOnFailure);
    void getAnswerLine(std::string& text) const;

    // Closes FhPort unless no port is open; a second call does nothing.
    void closePort();
    // Posts a of b as a percentage 0..99, only when it differs from the last one posted.
    void setProgress(int32_t a, int32_t b);
    void resetProgress() { FnProgres = 0; }
    void post(int32_t code, int32_t value);
    // Pause through the clock seam; ends early once gCancel is set.
    static void sleepMs(uint32_t ms);

    TCmd FCmd;
    std::array<uint8_t, 1501> FTxBuffer{};
    std::array<uint8_t, 1501> FRxBuffer{};
    int32_t FRxCnt = 0;
    int32_t FhWindow;
    std::string FsPort;
    PortHandle FhPort = INVALID_HANDLE_VALUE;
    int32_t FnProgres = 0;

private:
    // Opens the port, wakes the logger and runs the procedure; closes the port on every
    // path and returns the final notification (code, value).
    std::pair<int32_t, int32_t> runToEnd();
    void openPort();
    void wakeLogger();
    void clearPort(SerialPort& port);
};

// Creates and starts a worker of some TCommThread class (the class reference of the program).
using CommThreadClass = TCommThread* (*)(int32_t hWindow, TCmd cmd, const std::string& sPort);

template <class T> TCommThread* createCommThread(int32_t hWindow, TCmd cmd, const std::string& sPort) {
    auto worker = std::make_unique<T>(hWindow, cmd, sPort);
    worker->start();
    return worker.release(); // from here on the worker owns itself
}

// The class reference every run creates its worker with: createLumbraWorker (the update,
// or the verify for the verify commands); tests put doubles in its place.
extern CommThreadClass gCommThreadClass;

} // namespace lumbra
