// The Windows session guards with their system calls recorded: what a hold and a release ask
// of the system, for which window and on which thread (the execution state belongs to the
// calling thread, a block reason to the window's thread); and the console guard's hidden
// window answering the system's messages at the end of the session.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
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

class SessionGuardCallsRecorded : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = sessionGuardCalls();
        sessionGuardCalls() = {recordState, recordReason, recordNoReason};
        gCalls.clear();
        gSystemRefuses = false;
    }
    void TearDown() override { sessionGuardCalls() = saved_; }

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
    SessionGuardCalls saved_{};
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

} // namespace lumbra
