#include "tests/soak/SoakSession.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/Clock.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "link/SerialPortPosix.h"
#include "operator/uNotifyHandler.h"
#include "sim/ImageFile.h"

namespace lumbra {

namespace {

// The longest a single attempt may take: writing a line (at most 139 ms) and waiting for
// the longest answer (139 + 200 ms).
constexpr double cAttemptSeconds = 0.139 + 0.339;
constexpr const char* cSuccessText = "succesfully completed.";

SimSettings simSettings(const SoakImage& image, const FaultPlan& plan) {
    SimSettings s;
    s.logger = plan.logger;
    s.faults = plan.faults;
    std::string error;
    if (!loadExpectedImage(image.simFile, s.image, error))
        throw std::runtime_error(error);
    return s;
}

// Where each thread of this process waits: its system call and kernel wait channel.
std::string threadWaits() {
    std::string text;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream syscall(task.path() / "syscall");
        std::ifstream wchan(task.path() / "wchan");
        std::string call;
        std::string channel;
        std::getline(syscall, call);
        std::getline(wchan, channel);
        text += " [thread " + task.path().filename().string() + ": syscall " + call.substr(0, call.find(' ')) +
                ", waits in " + channel + "]";
    }
    return text;
}

bool isFinal(int32_t code) {
    return code == cNT_DONE || code == cNT_ERROR || code == cNT_COMM_RETRY;
}

// Descriptors of this process on the terminal at path, also once a hang-up removed it.
int descriptorsOn(const std::string& path) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target == path || target == path + " (deleted)")
            ++count;
    }
    return count;
}

// Whether the terminal at path is still marked for exclusive use; nullopt when it cannot
// be opened at all.
std::optional<bool> exclusiveUseLeft(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? std::optional<bool>(true) : std::nullopt;
    int exclusive = 0;
    const bool known = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return known ? std::optional<bool>(exclusive != 0) : std::nullopt;
}

} // namespace

SoakSession::SoakSession(const SoakImage& image, const FaultPlan& plan, const SessionLimits& limits)
    : image_(image), plan_(plan), limits_(limits), sim_(simSettings(image, plan)),
      control_(*this, queue_.handle(), limits.maxRestarts) {
    std::string error;
    if (!sim_.open(error))
        throw std::runtime_error(error);
    sim_.start();
}

SoakSession::~SoakSession() {
    TCommThread::waitForAllWorkers();
    sim_.stop();
}

SessionResult SoakSession::run() {
    sessionStart_ = SteadyClock::now();
    control_.prepareImageSource(image_.engineFile);
    control_.beginRun(tCMD0);
    while (control_.running()) {
        Notification n{};
        if (!waitForNotification(n))
            break;
        checkProgress(n);
        if (isFinal(n.code))
            onWorkerEnd(n);
        control_.handle(n.code, n.value);
    }
    TCommThread::waitForAllWorkers();
    if (!queue_.takeAll().empty())
        violation("a notification came after the final one");
    if (!hung_ && finals_ != result_.workers)
        violation(std::to_string(finals_) + " final notifications from " + std::to_string(result_.workers) +
                  " workers");
    // The final format command needs no answer; the worker waits 2 s after it in real time,
    // here the logger gets as long to take it in.
    if (plan_.formatMemory && lastFinal_.code == cNT_DONE)
        sim_.waitFor([](const SimState& s) { return s.finalReceived; }, std::chrono::seconds(2));

    result_.sim = sim_.state();
    result_.seconds = std::chrono::duration<double>(SteadyClock::now() - sessionStart_).count();
    if (!hung_) {
        const int restarts = control_.restarts();
        if (const auto givenUpWith = control_.summary().givenUpWith())
            result_.outcome = {OutcomeKind::givenUp, *givenUpWith, restarts};
        else if (lastFinal_.code == cNT_DONE)
            result_.outcome = {OutcomeKind::done, 0, restarts};
        else
            result_.outcome = {OutcomeKind::failed, lastFinal_.value, restarts};
    }
    return result_;
}

// Waits for the next notification; cancels at the planned moment. False on a hang.
bool SoakSession::waitForNotification(Notification& n) {
    const auto idleUntil = SteadyClock::now() + limits_.idleLimit;
    const auto cancelAt = sessionStart_ + std::chrono::milliseconds(plan_.cancelAfterMs);
    for (;;) {
        const bool cancelDue = plan_.cancelAfterMs >= 0 && !cancelled_;
        if (cancelDue && SteadyClock::now() >= cancelAt) {
            cancelled_ = true;
            requestCancel();
            continue;
        }
        const auto until = cancelDue ? std::min(idleUntil, cancelAt) : idleUntil;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now());
        if (auto got = queue_.waitFor(std::max(left, std::chrono::milliseconds(0)))) {
            n = *got;
            return true;
        }
        if (SteadyClock::now() < idleUntil)
            continue;
        violation("hang: no notification for " + std::to_string(limits_.idleLimit.count()) + " ms;" + threadWaits());
        hung_ = true;
        result_.outcome = {OutcomeKind::hang, 0, control_.restarts()};
        requestCancel(); // the worker must still end and close the port
        if (auto last = queue_.waitFor(std::chrono::seconds(30)); !last)
            throw std::runtime_error("a worker hangs even after cancel; the soak cannot go on");
        return false;
    }
}

// The run control sets the running state right before it starts each worker (the first
// and every restart).
void SoakSession::setRunningControls(bool running) {
    if (!running)
        return;
    lastProgress_ = 0;
    ++result_.workers;
    requestsAtWorkerStart_ = sim_.state().requests.size();
    workerStart_ = SteadyClock::now();
}

void SoakSession::addReport(const std::string& text) {
    if (text.find(cSuccessText) != std::string::npos)
        result_.successShown = true;
}

void SoakSession::checkProgress(const Notification& n) {
    if (n.code != cNT_PROGRESS)
        return;
    if (n.value < 0 || n.value > 99 || n.value < lastProgress_)
        violation("progress " + std::to_string(n.value) + " after " + std::to_string(lastProgress_));
    lastProgress_ = n.value;
}

void SoakSession::onWorkerEnd(const Notification& n) {
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - workerStart_).count();
    ++finals_;
    checkPortFree();
    // One more attempt than the logger saw: the last request may still be on its way to it.
    const auto attempts = static_cast<double>(sim_.state().requests.size() - requestsAtWorkerStart_ + 1);
    const double allowed = attempts * cAttemptSeconds + limits_.slackSeconds;
    result_.worstTimeRatio = std::max(result_.worstTimeRatio, seconds / allowed);
    if (seconds > allowed)
        violation("a worker took " + std::to_string(seconds) + " s where its attempts allow " +
                  std::to_string(allowed) + " s");
    lastFinal_ = n;
}

// The worker closed the port before its final notification: no descriptor of ours is left
// on it, it is not marked for exclusive use, and it opens again at once.
void SoakSession::checkPortFree() {
    const std::string& path = sim_.portPath();
    for (const std::string& held : port_.takeProblems()) {
        ++result_.portProblems;
        violation(held);
    }
    std::string problem;
    const int ours = descriptorsOn(path);
    const bool hungUp = sim_.state().hungUp;
    if (hungUp) {
        if (ours != 0)
            problem = std::to_string(ours) + " descriptors left on the hung-up port";
    } else if (ours != 1) { // the simulator's own
        problem = std::to_string(ours - 1) + " descriptors left on the port";
    } else if (const auto left = exclusiveUseLeft(path); left && *left) {
        problem = "the port is still marked for exclusive use";
    } else {
        PosixSerialPort port;
        const PortHandle h = port.open(path, 9600);
        if (h == INVALID_HANDLE_VALUE)
            problem = "the port does not open again";
        else
            port.close(h);
    }
    // A hang-up the simulator made meanwhile explains a port that is gone.
    if (!problem.empty() && !hungUp && sim_.state().hungUp && descriptorsOn(path) == 0)
        problem.clear();
    if (!problem.empty()) {
        ++result_.portProblems;
        violation(problem);
    }
}

} // namespace lumbra
