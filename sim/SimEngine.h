// The simulator engine: serves the simulated logger on a pseudo-terminal, either on the
// calling thread (run) or on a thread of its own (start/stop) for in-process tests.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/ConverterModel.h"
#include "sim/FaultInjector.h"
#include "sim/LoggerModel.h"
#include "sim/PseudoTerminal.h"
#include "sim/RequestFramer.h"
#include "sim/SimConfig.h"
#include "sim/Trace.h"

namespace lumbra {

// One request as the logger saw it.
struct SeenRequest {
    SimMode mode; // mode when it arrived
    Request::Kind kind;
    std::string command; // describeRequest
    bool answered;       // an answer (possibly damaged) went out
};

// What tests may look at while or after the engine serves.
struct SimState {
    SimMode mode = SimMode::application;
    bool updateCompleted = false;
    bool hungUp = false;
    bool poweredOff = false; // the power was cut
    bool bricked = false;
    bool finalReceived = false;
    int refusedStarts = 0;
    int exchanges = 0;
    std::map<uint16_t, LoggerModel::Block> program;
    std::vector<uint16_t> programOrder;
    std::vector<uint16_t> formattedBlocks;
    std::vector<SeenRequest> requests;
};

class SimEngine {
public:
    enum class Outcome { stopped, updateCompleted, hungUp, powerCut, failed };

    explicit SimEngine(SimSettings settings);
    ~SimEngine();
    SimEngine(const SimEngine&) = delete;
    SimEngine& operator=(const SimEngine&) = delete;

    // Opens the pseudo-terminal and the trace file.
    bool open(std::string& error);
    // The port a tool opens, e.g. /dev/pts/5.
    const std::string& portPath() const { return pty_.portPath(); }

    // Serves until requestStop, a hang-up fault, or (with exitAfterUpdate) a completed update.
    Outcome run();
    // Asks run to end soon; safe from a signal handler and from any thread.
    void requestStop();

    // run on a thread of its own; stop asks it to end and joins it.
    void start();
    Outcome stop();

    SimState state() const;
    // Why run ended with Failed, or what the power cut met; empty otherwise.
    const std::string& report() const { return report_; }
    // Waits until the state satisfies pred or the time-out passes; the result of pred then.
    bool waitFor(const std::function<bool(const SimState&)>& pred, std::chrono::milliseconds timeout) const;

private:
    using Clock = std::chrono::steady_clock;
    struct Scheduled {
        Clock::time_point due;
        Outgoing answer;
        bool isFrame;
        SimMode mode;
        std::string command;
        int processingMs = 0;
    };

    enum class Step { proceed, finish };
    Step serveOnce(Outcome& outcome);
    Clock::time_point wakeAt() const;
    bool readInput(Clock::time_point now);
    bool deliverInput(const uint8_t* bytes, size_t count, Clock::time_point at);
    bool deliverDueInput(Clock::time_point now);
    void handleRequest(const Request& request, Clock::time_point now);
    bool powerCutAt(const Request& request);
    void cutPower(const Request& request, const std::string& command, Clock::time_point now);
    bool saveMemory();
    int processingDelayMs(int processingMs);
    void schedule(Scheduled answer, size_t requestSize, int processingMs, Clock::time_point now);
    void releaseDueAnswers(Clock::time_point now);
    void toHost(const std::vector<uint8_t>& bytes, Clock::time_point lastByteAt);
    void releaseDuePackets(Clock::time_point now);
    bool allSent() const { return output_.empty() && converter_.empty(); }
    bool writeOutput();
    void hangUp(Clock::time_point now);
    SimState buildState() const;
    double msSinceStart(Clock::time_point t) const;

    SimSettings settings_;
    PseudoTerminal pty_;
    int stopEvent_ = -1;
    RequestFramer framer_;
    LoggerModel model_;
    FaultInjector faults_;
    TraceWriter trace_;
    Clock::time_point started_;
    ConverterModel converter_;
    struct Inbound {
        Clock::time_point at; // the USB frame that brings them to the logger
        std::vector<uint8_t> bytes;
    };
    std::deque<Inbound> inbound_; // the host's bytes on their way through the converter

    std::deque<Scheduled> scheduled_;
    Clock::time_point lineFreeAt_{}; // when the paced line has sent everything scheduled
    std::vector<uint8_t> output_;    // due bytes not yet taken by the port
    bool hangupPending_ = false;
    int requestCount_ = 0; // frames and record lines received
    bool powerCut_ = false;
    std::mt19937 jitterRandom_;
    std::string report_;
    Clock::time_point hangupDeadline_{};

    // The serving thread changes the model, the fault counter and these under the mutex.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SeenRequest> requests_;
    bool hungUp_ = false;
    std::thread thread_;
    Outcome threadOutcome_ = Outcome::stopped;
};

} // namespace lumbra
