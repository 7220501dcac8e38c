/*
 * Serves a simulated logger on a pseudo-terminal with one poll loop that waits for host bytes, a
 * stop event, close events or the next deadline. Host bytes reach the framer directly or through
 * the converter's USB frames, and the requests found go to the model. Answers wait in scheduled_
 * until due, then move to output_, by way of the converter's packets when it is active. open has
 * to succeed before run or start. The serving thread changes the model and the request list under
 * mutex_, so that state and waitFor can read them from other threads.
 */
#include "sim/SimEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumbra {

namespace {

// 10 bits per character at 9600 baud.
std::chrono::microseconds lineTime(size_t characters) {
    // Multiplies before dividing, so only the final result is cut to whole microseconds: 1
    // character gives 1041, 96 characters give exactly 100000.
    return std::chrono::microseconds(characters * 10 * 1000000 / 9600);
}

// A hung-up line keeps its last answer readable this long, or until the next request.
constexpr std::chrono::milliseconds cHangupGrace(1000);

} // namespace

// Members are built in the order the header declares them: settings_ comes first because the
// model, faults and converter read it, and started_ precedes converter_, which takes it. A failed
// eventfd stays as -1 until open reports it. The jitter generator takes the fault seed, so its
// sequence repeats from run to run.
SimEngine::SimEngine(SimSettings settings)
    : settings_(std::move(settings)), stopEvent_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      model_(settings_.logger, settings_.image, settings_.storedMemory ? &*settings_.storedMemory : nullptr),
      faults_(settings_.faults), started_(Clock::now()),
      converter_(std::chrono::milliseconds(settings_.converterLatencyMs), started_),
      jitterRandom_(settings_.faults.seed) {}

// Destroying a std::thread that is still joinable terminates the program, so the thread is joined
// first. The event is closed only after that, since the loop polls it.
SimEngine::~SimEngine() {
    if (thread_.joinable())
        stop();
    if (stopEvent_ >= 0)
        ::close(stopEvent_);
}

bool SimEngine::open(std::string& error) {
    if (stopEvent_ < 0) {
        error = std::string("cannot create the stop event: ") + std::strerror(errno);
        return false;
    }
    if (!settings_.tracePath.empty() && !trace_.open(settings_.tracePath)) {
        error = "cannot write the trace file " + settings_.tracePath;
        return false;
    }
    return pty_.open(error);
}

void SimEngine::requestStop() {
    // An eventfd takes exactly 8 bytes per write. Nothing reads the counter back, so the event
    // stays readable: a stop requested before run begins ends it at its first poll.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopEvent_, &one, sizeof one);
}

void SimEngine::start() {
    thread_ = std::thread([this] { threadOutcome_ = run(); });
}

// The join makes the thread's write to threadOutcome_ visible here without a lock. If start was
// never called, the initial value, stopped, is returned.
SimEngine::Outcome SimEngine::stop() {
    requestStop();
    if (thread_.joinable())
        thread_.join();
    return threadOutcome_;
}

double SimEngine::msSinceStart(Clock::time_point t) const {
    return std::chrono::duration<double, std::milli>(t - started_).count();
}

SimEngine::Outcome SimEngine::run() {
    if (!pty_.isOpen())
        return Outcome::failed;
    Outcome outcome = Outcome::stopped;
    while (serveOnce(outcome) == Step::proceed) {
    }
    return outcome;
}

// The next deadline: an answer due, a packet of the converter, a USB frame towards the logger,
// the end of the hang-up grace; max() for none.
SimEngine::Clock::time_point SimEngine::wakeAt() const {
    // Only the front of each queue counts, because the release functions work in queue order: an
    // answer due earlier than the one before it still waits for that one.
    Clock::time_point wake = converter_.nextPacketAt();
    if (!scheduled_.empty())
        wake = std::min(wake, scheduled_.front().due);
    if (!inbound_.empty())
        wake = std::min(wake, inbound_.front().at);
    // The deadline matters only once everything is sent, the same condition serveOnce uses to hang
    // up. Otherwise a deadline already past would make ppoll return at once, again and again,
    // while output is stuck.
    if (hangupPending_ && allSent())
        wake = std::min(wake, hangupDeadline_);
    return wake;
}

namespace {

// What is left until wake, for ppoll; nullptr (no time-out) for max().
const timespec* timeoutUntil(std::chrono::steady_clock::time_point wake, timespec& left) {
    if (wake == std::chrono::steady_clock::time_point::max())
        return nullptr;
    // A deadline already past becomes 0, so ppoll only checks and returns. The cap of 60 seconds
    // is harmless, as the loop then computes the wait anew. With 1.5 s left, tv_sec is 1 and
    // tv_nsec 500000000.
    const auto rest = std::clamp<std::chrono::nanoseconds>(wake - std::chrono::steady_clock::now(),
                                                           std::chrono::nanoseconds(0), std::chrono::seconds(60));
    left.tv_sec = static_cast<time_t>(rest.count() / 1000000000);
    left.tv_nsec = static_cast<long>(rest.count() % 1000000000);
    return &left;
}

} // namespace

SimEngine::Step SimEngine::serveOnce(Outcome& outcome) {
    // POLLOUT is asked for only while bytes wait; a terminal with room is writable all the time
    // and would keep the loop spinning.
    pollfd fds[3] = {{pty_.master(), static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)), 0},
                     {stopEvent_, POLLIN, 0},
                     {pty_.openCloseEvents(), POLLIN, 0}};
    timespec left{};
    if (ppoll(fds, 3, timeoutUntil(wakeAt(), left), nullptr) < 0) {
        if (errno == EINTR)
            return Step::proceed;
        outcome = Outcome::failed;
        return Step::finish;
    }
    // A stop wins over everything else in the pass; answers and output still queued are dropped.
    if (fds[1].revents != 0) {
        outcome = Outcome::stopped;
        return Step::finish;
    }
    const bool portClosed = fds[2].revents != 0 && pty_.takeCloseEvents();
    if (portClosed)
        pty_.releaseExclusiveUse(); // in case the tool ended without undoing its exclusive use
    const Clock::time_point now = Clock::now();
    if (fds[0].revents & POLLIN) {
        // A new request ends the grace early. Its bytes are left unread and the line goes down
        // instead.
        if (hangupPending_) {
            hangUp(now);
            outcome = Outcome::hungUp;
            return Step::finish;
        }
        if (!readInput(now)) {
            outcome = Outcome::failed;
            return Step::finish;
        }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        outcome = Outcome::failed; // cannot happen while the slave side is held open
        return Step::finish;
    }
    // Input is handled before answers are released, so an answer due at now leaves in this same
    // pass.
    if (!deliverDueInput(now)) {
        outcome = Outcome::failed;
        return Step::finish;
    }
    // Covers cuts met in readInput and in deliverDueInput. The terminal is already closed by then,
    // so the answers still scheduled must not reach writeOutput.
    if (powerCut_) {
        outcome = Outcome::powerCut;
        return Step::finish;
    }
    releaseDueAnswers(now);
    releaseDuePackets(now);
    if (!writeOutput()) {
        outcome = Outcome::failed;
        return Step::finish;
    }
    if (hangupPending_ && allSent() && Clock::now() >= hangupDeadline_) {
        hangUp(Clock::now());
        outcome = Outcome::hungUp;
        return Step::finish;
    }
    // After a completed update, serve on until the tool lets go of the port.
    if (settings_.exitAfterUpdate && portClosed && model_.updateCompleted()) {
        outcome = Outcome::updateCompleted;
        return Step::finish;
    }
    return Step::proceed;
}

bool SimEngine::readInput(Clock::time_point now) {
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pty_.master(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0)
            return true;
        if (!converter_.active()) {
            if (!deliverInput(buffer, static_cast<size_t>(got), now))
                return false;
            // cutPower has closed the terminal, so another read on it must not be tried.
            if (powerCut_)
                return true;
            continue;
        }
        // Bytes carried by the same USB frame are joined into one entry, so that they reach the
        // framer together at that frame's time.
        const Clock::time_point frame = converter_.towardsLogger(now);
        if (inbound_.empty() || inbound_.back().at != frame)
            inbound_.push_back({frame, {}});
        inbound_.back().bytes.insert(inbound_.back().bytes.end(), buffer, buffer + got);
    }
}

// The logger receives bytes at the time given; false when handling them failed.
bool SimEngine::deliverInput(const uint8_t* bytes, size_t count, Clock::time_point at) {
    std::vector<Request> requests;
    framer_.feed(bytes, count, at, requests);
    for (const Request& request : requests) {
        handleRequest(request, at);
        // powerCut_ has to be tested before report_, because cutPower fills report_ too. Without a
        // cut, a non-empty report_ is how handleRequest, which returns nothing, signals that
        // saving the memory failed.
        if (powerCut_)
            return true;
        if (!report_.empty())
            return false;
    }
    return true;
}

// The USB frames towards the logger that have begun by now.
bool SimEngine::deliverDueInput(Clock::time_point now) {
    while (!inbound_.empty() && inbound_.front().at <= now && !powerCut_) {
        const Inbound frame = std::move(inbound_.front());
        inbound_.pop_front();
        // The frame's own time is passed on rather than now, so a loop that wakes late does not
        // shift the times computed for the answers.
        if (!deliverInput(frame.bytes.data(), frame.bytes.size(), frame.at))
            return false;
    }
    return true;
}

void SimEngine::handleRequest(const Request& request, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Taken before the model handles the request, which may change the mode; the trace and
    // SeenRequest show the mode on arrival.
    const SimMode mode = model_.mode();
    const std::string command = describeRequest(request);
    trace_.request(msSinceStart(now), modeName(mode), request, command);
    if (powerCutAt(request)) {
        cutPower(request, command, now);
        return;
    }
    Reply reply = model_.handle(request, msSinceStart(now));
    if (model_.takeMemoryChanged() && !saveMemory())
        return;
    if (model_.mode() == SimMode::bricked && mode != SimMode::bricked)
        trace_.note(msSinceStart(now), "bricked", "application started from an incomplete image");
    bool answered = false;
    const bool isFrame = request.kind == Request::Kind::frame;
    if (request.kind == Request::Kind::wake && !reply.bytes.empty()) {
        answered = true; // no line faults: the updater throws this answer away unread
        Outgoing echo;
        echo.bytes = std::move(reply.bytes);
        schedule({now, std::move(echo), true, mode, command}, request.bytes.size(), 0, now);
    } else if (!reply.bytes.empty()) {
        Outgoing out = faults_.apply(isFrame, std::move(reply.bytes));
        answered = !out.bytes.empty();
        // A dropped answer is traced here, because releaseDueAnswers traces only entries with
        // bytes. If it also carries a hang-up it is still scheduled, so that the grace starts when
        // it falls due.
        if (!answered)
            trace_.answer(msSinceStart(now), modeName(mode), isFrame, {}, command, out.faults);
        if (answered || out.hangup)
            schedule({now, std::move(out), isFrame, mode, command}, request.bytes.size(),
                     processingDelayMs(reply.processingMs), now);
    }
    requests_.push_back({mode, request.kind, command, answered});
    changed_.notify_all();
}

// Wake and noise requests are not counted. Counting starts at 1, so cut.request 3 hits the third
// frame or line, whatever wakes came between. A request number above 0 takes precedence, and the
// phase is then ignored.
bool SimEngine::powerCutAt(const Request& request) {
    if (request.kind != Request::Kind::frame && request.kind != Request::Kind::line)
        return false;
    ++requestCount_;
    const PowerCut& cut = settings_.powerCut;
    if (cut.request > 0)
        return requestCount_ == cut.request;
    return !cut.phase.empty() && model_.startsPhase(request, cut.phase);
}

// The power goes while the logger handles request: its memory keeps what the cut left, the
// line goes dead as when the logger is unplugged, and the simulator ends.
void SimEngine::cutPower(const Request& request, const std::string& command, Clock::time_point now) {
    // Runs with mutex_ already held by handleRequest, which is why it closes the line itself:
    // hangUp would lock the mutex a second time. The model applies the cut before the save, so the
    // state file holds what the cut left.
    model_.powerCut(request);
    if (model_.takeMemoryChanged() && !saveMemory())
        return;
    report_ = "power cut at request " + std::to_string(requestCount_) + " (" + command + ")";
    trace_.note(msSinceStart(now), modeName(model_.mode()), report_);
    requests_.push_back({model_.mode(), request.kind, command, false});
    pty_.close();
    hungUp_ = true;
    powerCut_ = true;
    changed_.notify_all();
}

bool SimEngine::saveMemory() {
    if (settings_.statePath.empty())
        return true;
    std::string error;
    if (model_.memory().save(settings_.statePath, error))
        return true;
    report_ = error;
    return false;
}

// The jitter includes both ends: 20 ms with a jitter of 5 gives 20 to 25 ms. A time of 0 stays 0
// and draws no random number.
int SimEngine::processingDelayMs(int processingMs) {
    if (processingMs <= 0 || settings_.logger.processing.jitterMs <= 0)
        return processingMs;
    std::uniform_int_distribution<int> jitter(0, settings_.logger.processing.jitterMs);
    return processingMs + jitter(jitterRandom_);
}

void SimEngine::schedule(Scheduled answer, size_t requestSize, int processingMs, Clock::time_point now) {
    answer.processingMs = processingMs;
    // Paced, an 8-byte request, 20 ms of work and a 24-byte answer take 8333 + 20000 + 25000 =
    // 53333 microseconds, counted from now or from when the line is free, whichever is later.
    if (settings_.pace) {
        // The request arrives after its line time, the logger works, then the answer travels.
        const Clock::time_point lineFree = std::max(now, lineFreeAt_);
        answer.due = lineFree + lineTime(requestSize) + std::chrono::milliseconds(processingMs) +
                     lineTime(answer.answer.bytes.size());
        lineFreeAt_ = answer.due;
    } else {
        answer.due = now + std::chrono::milliseconds(processingMs);
    }
    // Added after lineFreeAt_ is set, so an injected delay holds back this answer without moving
    // the line time of later ones.
    answer.due += std::chrono::milliseconds(answer.answer.delayMs);
    scheduled_.push_back(std::move(answer));
}

void SimEngine::releaseDueAnswers(Clock::time_point now) {
    while (!scheduled_.empty() && scheduled_.front().due <= now) {
        Scheduled& next = scheduled_.front();
        const auto& bytes = next.answer.bytes;
        if (!bytes.empty()) {
            trace_.answer(msSinceStart(now), modeName(next.mode), next.isFrame, bytes, next.command, next.answer.faults,
                          next.processingMs);
            toHost(bytes, now);
        }
        if (next.answer.hangup) {
            hangupPending_ = true;
            hangupDeadline_ = now + cHangupGrace;
        }
        scheduled_.pop_front();
    }
}

// The answer's last byte leaves the logger at lastByteAt (when the trace shows it); paced, the
// bytes before it came one character time apart.
void SimEngine::toHost(const std::vector<uint8_t>& bytes, Clock::time_point lastByteAt) {
    if (!converter_.active()) {
        output_.insert(output_.end(), bytes.begin(), bytes.end());
        return;
    }
    const Clock::duration spacing = settings_.pace ? Clock::duration(lineTime(1)) : Clock::duration(0);
    // bytes must not be empty, or size() - 1 would wrap around; releaseDueAnswers sees to that.
    // Five paced bytes start 4 * 1041 = 4164 microseconds before lastByteAt.
    converter_.receive(bytes, lastByteAt - spacing * static_cast<Clock::rep>(bytes.size() - 1), spacing);
}

void SimEngine::releaseDuePackets(Clock::time_point now) {
    if (!converter_.active())
        return;
    for (const ConverterModel::Packet& packet : converter_.takePackets(now)) {
        trace_.packet(msSinceStart(packet.sentAt), modeName(model_.mode()), packet.bytes,
                      std::chrono::duration<double, std::milli>(packet.held).count(), packet.full);
        output_.insert(output_.end(), packet.bytes.begin(), packet.bytes.end());
    }
}

bool SimEngine::writeOutput() {
    while (!output_.empty()) {
        const ssize_t put = ::write(pty_.master(), output_.data(), output_.size());
        if (put < 0 && errno == EINTR)
            continue;
        // A full terminal is no failure: the rest stays in output_, and the next poll asks for
        // POLLOUT.
        if (put < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        output_.erase(output_.begin(), output_.begin() + put);
    }
    return true;
}

void SimEngine::hangUp(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    trace_.note(msSinceStart(now), modeName(model_.mode()), "hang-up");
    pty_.close();
    hungUp_ = true;
    changed_.notify_all();
}

// The caller must hold mutex_. The result is a copy that stays valid after the lock is released.
SimState SimEngine::buildState() const {
    SimState s;
    s.mode = model_.mode();
    s.updateCompleted = model_.updateCompleted();
    s.hungUp = hungUp_;
    s.poweredOff = powerCut_;
    s.bricked = model_.mode() == SimMode::bricked;
    s.finalReceived = model_.finalReceived();
    s.refusedStarts = model_.refusedStarts();
    s.exchanges = faults_.exchanges();
    s.program = model_.program();
    s.programOrder = model_.programOrder();
    s.formattedBlocks = model_.formattedBlocks();
    s.requests = requests_;
    return s;
}

SimState SimEngine::state() const {
    std::lock_guard lock(mutex_);
    return buildState();
}

bool SimEngine::waitFor(const std::function<bool(const SimState&)>& pred, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // pred runs with mutex_ held, so it must not call state or waitFor on this engine, which would
    // deadlock. It is tested at once, after each notification, and a last time when the time-out
    // passes.
    return changed_.wait_for(lock, timeout, [&] { return pred(buildState()); });
}

} // namespace lumbra
