// The Windows session guards with their system calls recorded: what a hold and a release ask
// of the system, for which window and on which thread (the execution state belongs to the
// calling thread, a block reason to the window's thread); the console guard's hidden window
// answering the system's messages at the end of the session; and what the system is left
// with once a hold ends, released or with its guard gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "link/WideText.h"
#include "operator/SessionGuard.h"
#include "operator/SessionGuardCalls.h"
#include "platform/Win32Names.h"

namespace lumbra {

namespace {

struct Call {
    std::string what;
    std::uintptr_t window;
    DWORD thread;
};

std::mutex gCallsMutex;
std::vector<Call> gCalls;
bool gSystemRefuses = false;

void record(const std::string& what, std::uintptr_t window) {
    const std::lock_guard lock(gCallsMutex);
    gCalls.push_back({what, window, GetCurrentThreadId()});
}

uint32_t recordState(uint32_t flags) {
    char text[32];
    std::snprintf(text, sizeof text, "state 0x%08X", static_cast<unsigned>(flags));
    record(text, 0);
    return gSystemRefuses ? 0 : cKeepStateContinuous;
}

bool recordReason(std::uintptr_t window, const wchar_t* reason) {
    record("reason " + narrow(reason), window);
    SetLastError(ERROR_ACCESS_DENIED);
    return !gSystemRefuses;
}

bool recordNoReason(std::uintptr_t window) {
    record("no reason", window);
    return true;
}

const std::string cHoldState = "state 0x80000001";
const std::string cReleaseState = "state 0x80000000";

// The guards' calls replaced while the object lives.
class ReplacedCalls {
public:
    explicit ReplacedCalls(const SessionGuardCalls& calls) : saved_(sessionGuardCalls()) {
        sessionGuardCalls() = calls;
    }
    ~ReplacedCalls() { sessionGuardCalls() = saved_; }
    ReplacedCalls(const ReplacedCalls&) = delete;
    ReplacedCalls& operator=(const ReplacedCalls&) = delete;

private:
    SessionGuardCalls saved_;
};

class SessionGuardCallsRecorded : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        gSystemRefuses = false;
    }

    static std::vector<Call> calls() {
        const std::lock_guard lock(gCallsMutex);
        return gCalls;
    }
    static std::vector<std::string> whats() {
        std::vector<std::string> result;
        for (const Call& call : calls())
            result.push_back(call.what);
        return result;
    }

private:
    const ReplacedCalls replaced_{{recordState, recordReason, recordNoReason}};
};

bool isListedTopLevelWindow(HWND window) {
    struct Search {
        HWND wanted;
        bool found = false;
    } search{window};
    EnumWindows(
        [](HWND listed, LPARAM data) {
            auto& s = *reinterpret_cast<Search*>(data);
            s.found = s.found || listed == s.wanted;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

TEST_F(SessionGuardCallsRecorded, WindowGuardHoldsOnTheWindowsThreadUntilReleased) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const auto guard = windowSessionGuard(reinterpret_cast<std::uintptr_t>(window));
    EXPECT_EQ(guard->hold("Updating the firmware of the logger on COM3"), "");
    guard->release();
    guard->release(); // nothing held any more: no call
    EXPECT_EQ(whats(), (std::vector<std::string>{cHoldState, "reason Updating the firmware of the logger on COM3",
                                                 "no reason", cReleaseState}));
    for (const Call& call : calls()) {
        EXPECT_EQ(call.thread, GetCurrentThreadId()) << call.what;
        if (call.what.starts_with("reason") || call.what == "no reason") {
            EXPECT_EQ(call.window, reinterpret_cast<std::uintptr_t>(window)) << call.what;
        }
    }

    gCalls.clear();
    gSystemRefuses = true;
    const std::string unavailable = guard->hold("Verifying the firmware of the logger on COM3");
    EXPECT_NE(unavailable.find("could not be kept awake"), std::string::npos) << unavailable;
    EXPECT_NE(unavailable.find("reason for blocking the shutdown was refused"), std::string::npos) << unavailable;
    guard->release();
    DestroyWindow(window);
}

// The hidden window refuses the session's end while held; the session's end that comes anyway
// calls onSessionEnd once, which may release the guard from another thread meanwhile (the
// run's final notification), as the command line does.
TEST_F(SessionGuardCallsRecorded, ConsoleGuardsHiddenWindowAnswersTheSessionsEnd) {
    std::atomic<int> ends{0};
    std::unique_ptr<SessionGuard> guard;
    guard = defaultSessionGuard([&] {
        ++ends;
        guard->release();
    });
    EXPECT_EQ(guard->hold("Verifying the firmware of the logger on COM4"), "");
    const std::vector<Call> held = calls();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].what, cHoldState);
    EXPECT_EQ(held[1].what, "reason Verifying the firmware of the logger on COM4");
    const HWND window = reinterpret_cast<HWND>(held[1].window);
    ASSERT_TRUE(IsWindow(window));
    const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
    EXPECT_NE(windowThread, GetCurrentThreadId());
    EXPECT_EQ(held[0].thread, windowThread) << "the execution state is set on the window's thread";
    EXPECT_EQ(held[1].thread, windowThread);
    EXPECT_TRUE(isListedTopLevelWindow(window)) << "the system asks top-level windows only";
    EXPECT_FALSE(IsWindowVisible(window));

    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), FALSE);
    SendMessageW(window, WM_ENDSESSION, FALSE, 0); // another program refused: the session goes on
    EXPECT_EQ(ends, 0);
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(whats(), (std::vector<std::string>{cHoldState, "reason Verifying the firmware of the logger on COM4",
                                                 "no reason", cReleaseState}));
    EXPECT_EQ(calls().back().thread, windowThread);

    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(ends, 1) << "no run held the guard";
    guard.reset();
    EXPECT_FALSE(IsWindow(window));
}

namespace {

// What the system keeps of the calls: each thread's execution state (a continuous one lasts
// until the thread sets another) and each window's block reason.
std::map<DWORD, uint32_t> gThreadStates;
std::map<std::uintptr_t, std::string> gReasons;

uint32_t keepState(uint32_t flags) {
    const std::lock_guard lock(gCallsMutex);
    const auto state = gThreadStates.try_emplace(GetCurrentThreadId(), cKeepStateContinuous).first;
    const uint32_t previous = state->second;
    if (flags & cKeepStateContinuous)
        state->second = flags;
    return previous;
}

bool keepReason(std::uintptr_t window, const wchar_t* reason) {
    const std::lock_guard lock(gCallsMutex);
    gReasons[window] = narrow(reason);
    return true;
}

bool dropReason(std::uintptr_t window) {
    const std::lock_guard lock(gCallsMutex);
    return gReasons.erase(window) == 1;
}

class SessionGuardSystemState : public ::testing::Test {
protected:
    // The threads whose execution state keeps the system awake, and the reasons registered.
    static size_t awakeThreads() {
        const std::lock_guard lock(gCallsMutex);
        return size_t(std::count_if(gThreadStates.begin(), gThreadStates.end(),
                                    [](const auto& state) { return state.second != cKeepStateContinuous; }));
    }
    static size_t reasons() {
        const std::lock_guard lock(gCallsMutex);
        return gReasons.size();
    }

private:
    const ReplacedCalls replaced_{{keepState, keepReason, dropReason}};
};

HWND mainWindow() {
    return CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

struct HoldEnd {
    const char* name;
    bool windowGuard; // the main window's, else the console's
    bool released;    // else the guard goes while held
};

} // namespace

// Whatever ends a hold (the run's release, or the guard going with the run still held, as when
// the program stops its run on the way out), the system is left with the execution state
// ES_CONTINUOUS alone on every thread that set one, and no block reason.
TEST_F(SessionGuardSystemState, AHoldEndsWithTheSystemFreeToSleepAndEndTheSession) {
    const HoldEnd ends[] = {
        {"released", true, true},
        {"guard gone while held", true, false},
        {"console guard released", false, true},
        {"console guard gone while held", false, false},
    };
    for (const HoldEnd& end : ends) {
        SCOPED_TRACE(end.name);
        gThreadStates.clear();
        gReasons.clear();
        const HWND window = end.windowGuard ? mainWindow() : nullptr;
        std::unique_ptr<SessionGuard> guard =
            end.windowGuard ? windowSessionGuard(reinterpret_cast<std::uintptr_t>(window)) : defaultSessionGuard([] {});
        EXPECT_EQ(guard->hold("Updating the firmware of the logger on COM3"), "");
        EXPECT_EQ(awakeThreads(), 1u) << "the hold keeps the system awake";
        EXPECT_EQ(reasons(), 1u) << "the hold gives its reason";
        if (end.released)
            guard->release();
        else
            guard.reset();
        EXPECT_EQ(awakeThreads(), 0u) << "the system is kept awake after the hold";
        EXPECT_EQ(reasons(), 0u) << "the block reason stays after the hold";
        guard.reset();
        if (window)
            DestroyWindow(window);
    }
}

// The same on the system itself for the calling thread (the main window's): the state a hold
// set is read back, and after the release it is ES_CONTINUOUS alone.
TEST(SessionGuardSystem, TheMainWindowsThreadIsLeftWithTheContinuousStateAlone) {
    // SetThreadExecutionState answers the state it replaces; the read one is set again.
    const auto executionState = [] {
        const uint32_t state = SetThreadExecutionState(cKeepStateContinuous);
        SetThreadExecutionState(state);
        return state;
    };
    const HWND window = mainWindow();
    ASSERT_NE(window, nullptr);
    const auto guard = windowSessionGuard(reinterpret_cast<std::uintptr_t>(window));
    guard->hold("Updating the firmware of the logger on COM3");
    EXPECT_EQ(executionState(), cKeepStateContinuous | cKeepSystemAwake);
    guard->release();
    EXPECT_EQ(executionState(), cKeepStateContinuous);
    DestroyWindow(window);
}

} // namespace lumbra
