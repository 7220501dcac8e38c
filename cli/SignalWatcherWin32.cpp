// Ctrl+C, Ctrl+Break and the closing of the console window reach a console program through
// its control handler, which the system calls on a thread of its own. A worker of the
// station also takes the station's cancel event (named after its process id), which a
// thread of the watcher waits for: the station may have no console to share with it.
#include <atomic>
#include <thread>

#include "cli/SignalWatcher.h"
#include "cmdline/CommandLine.h"
#include "engine/Clock.h"
#include "link/WideText.h"
#include "platform/Win32Names.h"

namespace lumbra {

namespace {

std::atomic<std::atomic<bool>*> gInterrupted{nullptr};

void takeInterrupt() {
    if (std::atomic<bool>* interrupted = gInterrupted.load())
        *interrupted = true;
    requestCancel();
}

BOOL WINAPI onConsoleControl(DWORD event) {
    // Logging off and shutting down never come here in a program that loads the window
    // library: the session guard's hidden window takes them (operator/SessionGuard.h).
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    takeInterrupt();
    // A closed console ends the program as soon as the handler returns: holding it gives the
    // run the system's grace time (some seconds) to end cancelled; the program's exit ends it.
    if (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

class ConsoleControlWatcher final : public SignalWatcher {
public:
    explicit ConsoleControlWatcher(std::atomic<bool>& interrupted)
        : cancel_(CreateEventW(nullptr, TRUE, FALSE, widen(workerCancelEventName(GetCurrentProcessId())).c_str())),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        gInterrupted = &interrupted;
        SetConsoleCtrlHandler(onConsoleControl, TRUE);
        if (cancel_ && stop_)
            station_ = std::thread([this] { waitForTheStation(); });
    }
    ~ConsoleControlWatcher() override {
        if (station_.joinable()) {
            SetEvent(stop_);
            station_.join();
        }
        SetConsoleCtrlHandler(onConsoleControl, FALSE);
        gInterrupted = nullptr;
        for (const HANDLE h : {cancel_, stop_})
            if (h)
                CloseHandle(h);
    }
    ConsoleControlWatcher(const ConsoleControlWatcher&) = delete;
    ConsoleControlWatcher& operator=(const ConsoleControlWatcher&) = delete;

private:
    void waitForTheStation() {
        const HANDLE handles[] = {cancel_, stop_};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0)
            takeInterrupt();
    }

    HANDLE cancel_;
    HANDLE stop_;
    std::thread station_;
};

} // namespace

std::unique_ptr<SignalWatcher> watchInterrupts(std::atomic<bool>& interrupted) {
    return std::make_unique<ConsoleControlWatcher>(interrupted);
}

} // namespace lumbra
