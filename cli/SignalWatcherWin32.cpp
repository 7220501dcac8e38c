// Ctrl+C, Ctrl+Break and the closing of the console window reach a console program through
// its control handler, which the system calls on a thread of its own.
#include <atomic>

#include "cli/SignalWatcher.h"
#include "engine/Clock.h"
#include "platform/Win32Names.h"

namespace lumbra {

namespace {

std::atomic<std::atomic<bool>*> gInterrupted{nullptr};

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE; // logging off or shutting down ends the program as usual
    if (std::atomic<bool>* interrupted = gInterrupted.load())
        *interrupted = true;
    requestCancel();
    // A closed console ends the program as soon as the handler returns: holding it gives the
    // run the system's grace time (some seconds) to end cancelled; the program's exit ends it.
    if (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

class ConsoleControlWatcher final : public SignalWatcher {
public:
    explicit ConsoleControlWatcher(std::atomic<bool>& interrupted) {
        gInterrupted = &interrupted;
        SetConsoleCtrlHandler(onConsoleControl, TRUE);
    }
    ~ConsoleControlWatcher() override {
        SetConsoleCtrlHandler(onConsoleControl, FALSE);
        gInterrupted = nullptr;
    }
    ConsoleControlWatcher(const ConsoleControlWatcher&) = delete;
    ConsoleControlWatcher& operator=(const ConsoleControlWatcher&) = delete;
};

} // namespace

std::unique_ptr<SignalWatcher> watchInterrupts(std::atomic<bool>& interrupted) {
    return std::make_unique<ConsoleControlWatcher>(interrupted);
}

} // namespace lumbra
