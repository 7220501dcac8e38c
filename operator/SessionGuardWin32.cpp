// The Windows session guards. A run keeps the system awake through the execution state of a
// thread that lives as long as the hold, and registers a shutdown block reason on a top-level
// window, which answers the system's question whether the session may end with "not now"
// while the run holds the guard. A window program's main window answers itself
// (windowSessionGuard). A console program that loads the window library gets no logoff or
// shutdown console events, so the console guard answers through a hidden top-level window of
// its own, on a thread of its own (defaultSessionGuard).
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "link/WideText.h"
#include "operator/ProgramFile.h"
#include "operator/SessionGuard.h"
#include "operator/SessionGuardCalls.h"
#include "platform/Win32Names.h"

namespace lumbra {

namespace {

uint32_t systemSetThreadExecutionState(uint32_t flags) {
    return SetThreadExecutionState(flags);
}

bool systemBlockReasonCreate(std::uintptr_t window, const wchar_t* reason) {
    return ShutdownBlockReasonCreate(reinterpret_cast<HWND>(window), reason) != FALSE;
}

bool systemBlockReasonDestroy(std::uintptr_t window) {
    return ShutdownBlockReasonDestroy(reinterpret_cast<HWND>(window)) != FALSE;
}

// Keeps the system awake on the calling thread and registers the reason on window (a block
// reason is accepted only from the thread that created the window). Returns what failed.
std::string holdOn(HWND window, const std::string& reason) {
    SessionGuardCalls& calls = sessionGuardCalls();
    std::string unavailable;
    if (calls.setThreadExecutionState(cKeepStateContinuous | cKeepSystemAwake) == 0)
        unavailable = "the system could not be kept awake; ";
    if (!calls.blockReasonCreate(reinterpret_cast<std::uintptr_t>(window), widen(reason).c_str()))
        unavailable += "the reason for blocking the shutdown was refused: " + systemMessage(GetLastError()) + "; ";
    return unavailable.empty() ? unavailable : unavailable.substr(0, unavailable.size() - 2);
}

void releaseOn(HWND window) {
    SessionGuardCalls& calls = sessionGuardCalls();
    calls.blockReasonDestroy(reinterpret_cast<std::uintptr_t>(window));
    calls.setThreadExecutionState(cKeepStateContinuous);
}

// The main window's guard: hold() and release() come on the window's thread (the run's
// start and its final notification), which lives as long as the program; a guard that goes
// while held (on that thread too) releases first.
class WindowGuard final : public SessionGuard {
public:
    explicit WindowGuard(HWND window) : window_(window) {}
    ~WindowGuard() override { release(); }
    WindowGuard(const WindowGuard&) = delete;
    WindowGuard& operator=(const WindowGuard&) = delete;

    std::string hold(const std::string& reason) override {
        held_ = true;
        return holdOn(window_, reason);
    }

    void release() override {
        if (!held_)
            return;
        held_ = false;
        releaseOn(window_);
    }

private:
    HWND window_;
    bool held_ = false;
};

// Sent to the hidden window, so that the calls are made on its thread.
constexpr UINT cHoldMessage = WM_APP + 1; // lParam: HoldRequest*
constexpr UINT cReleaseMessage = WM_APP + 2;
constexpr wchar_t cWindowClass[] = L"LumbraSessionGuard";

struct HoldRequest {
    const std::string& reason;
    std::string unavailable;
};

// The program's file name, the caption the system shows beside the block reason.
std::wstring programName() {
    return std::filesystem::path(programFile()).filename().wstring();
}

// wine starts its desktop process for the first window of a session and hands it the standard
// handles of the program that made the window; the desktop then holds them open for good, and
// a station would never see the end of its worker's output. The window is made while the
// program has no standard handles to hand on, and they stay out of any process it starts (the
// C runtime keeps writing to its own).
HWND createWithoutStandardHandles(const std::function<HWND()>& create) {
    static std::mutex creating;
    const std::lock_guard lock(creating);
    constexpr DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE handles[3];
    for (int i = 0; i < 3; ++i) {
        handles[i] = GetStdHandle(streams[i]);
        SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, 0);
        SetStdHandle(streams[i], nullptr);
    }
    const HWND window = create();
    for (int i = 0; i < 3; ++i)
        SetStdHandle(streams[i], handles[i]);
    return window;
}

class HiddenWindowGuard final : public SessionGuard {
public:
    explicit HiddenWindowGuard(SessionEnding onSessionEnd) : onSessionEnd_(std::move(onSessionEnd)) {}

    ~HiddenWindowGuard() override {
        if (window_)
            PostMessageW(window_, WM_CLOSE, 0, 0);
        if (thread_.joinable())
            thread_.join();
    }

    HiddenWindowGuard(const HiddenWindowGuard&) = delete;
    HiddenWindowGuard& operator=(const HiddenWindowGuard&) = delete;

    std::string hold(const std::string& reason) override {
        if (!startWindow())
            return "no window to answer the end of the session: " + systemMessage(windowError_);
        HoldRequest request{reason, {}};
        SendMessageW(window_, cHoldMessage, 0, reinterpret_cast<LPARAM>(&request));
        return request.unavailable;
    }

    void release() override {
        if (window_)
            SendMessageW(window_, cReleaseMessage, 0, 0);
    }

private:
    // The window and its thread, made at the first hold.
    bool startWindow() {
        if (!thread_.joinable()) {
            std::promise<HWND> created;
            std::future<HWND> window = created.get_future();
            thread_ = std::thread([this, created = std::move(created)]() mutable { run(created); });
            window_ = window.get();
        }
        return window_ != nullptr;
    }

    void run(std::promise<HWND>& created) {
        const HWND window = createWithoutStandardHandles([this] {
            static std::once_flag registered;
            std::call_once(registered, [] {
                WNDCLASSEXW windowClass{};
                windowClass.cbSize = sizeof windowClass;
                windowClass.lpfnWndProc = windowProc;
                windowClass.hInstance = GetModuleHandleW(nullptr);
                windowClass.lpszClassName = cWindowClass;
                RegisterClassExW(&windowClass);
            });
            // Top-level (no parent, not message-only): the system asks only those, hidden or not.
            return CreateWindowExW(0, cWindowClass, programName().c_str(), WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        });
        windowError_ = window ? 0 : GetLastError();
        created.set_value(window);
        if (!window)
            return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    static LRESULT CALLBACK windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* guard = reinterpret_cast<HiddenWindowGuard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return guard ? guard->onMessage(window, msg, wParam, lParam) : DefWindowProcW(window, msg, wParam, lParam);
    }

    LRESULT onMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
        case cHoldMessage: {
            auto& request = *reinterpret_cast<HoldRequest*>(lParam);
            request.unavailable = holdOn(window, request.reason);
            held_ = true;
            return 0;
        }
        case cReleaseMessage: releaseHeld(window); return 0;
        case WM_QUERYENDSESSION: return held_ ? FALSE : TRUE;
        case WM_ENDSESSION:
            if (wParam && held_)
                endSession();
            return 0;
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_DESTROY:
            releaseHeld(window);
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, msg, wParam, lParam);
        }
    }

    void releaseHeld(HWND window) {
        if (!held_)
            return;
        held_ = false;
        releaseOn(window);
    }

    // The session ends although a run holds the guard: onSessionEnd_ cancels the run and
    // returns once its outcome is written. The run's thread releases the guard meanwhile (a
    // message sent to this window), so the wait lets sent messages through. The system may
    // end the process as soon as this returns.
    void endSession() {
        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!done) {
            onSessionEnd_();
            return;
        }
        std::thread ending([this, done] {
            onSessionEnd_();
            SetEvent(done);
        });
        while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // handles the messages sent to this thread
        }
        ending.join();
        CloseHandle(done);
    }

    SessionEnding onSessionEnd_;
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD windowError_ = 0;
    bool held_ = false; // on the window's thread only
};

} // namespace

SessionGuardCalls& sessionGuardCalls() {
    static SessionGuardCalls calls{systemSetThreadExecutionState, systemBlockReasonCreate, systemBlockReasonDestroy};
    return calls;
}

std::unique_ptr<SessionGuard> defaultSessionGuard(SessionEnding onSessionEnd) {
    return std::make_unique<HiddenWindowGuard>(std::move(onSessionEnd));
}

std::unique_ptr<SessionGuard> windowSessionGuard(std::uintptr_t window) {
    return std::make_unique<WindowGuard>(reinterpret_cast<HWND>(window));
}

} // namespace lumbra
