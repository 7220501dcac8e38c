// The power and session seam. While one run talks to a logger, the system is asked to stay
// awake and on, and not to end the user's session, with a reason a person reads; the run
// ends the request with its final notification. Where the system offers nothing (no system
// bus, no login manager) the run goes on unguarded.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumbra {

class SessionGuard {
public:
    virtual ~SessionGuard() = default;
    // Takes the platform's locks for one run. Returns why nothing could be held; empty when
    // held. Never fails the run.
    virtual std::string hold(const std::string& reason) = 0;
    // Gives back what hold() took; does nothing when nothing is held.
    virtual void release() = 0;
};

// Called when the system ends the session although a run holds the guard (a forced shutdown,
// "Shut down anyway"): it cancels the run the way Cancel does and returns once the run has
// ended and its outcome is written.
using SessionEnding = std::function<void()>;

// The guard of a program without a window of its own (the command line, the station's
// workers). On Windows a hidden top-level window of its own refuses the session's end while
// held and calls onSessionEnd when the session ends anyway.
std::unique_ptr<SessionGuard> defaultSessionGuard(SessionEnding onSessionEnd);
// The guard of a program whose main window answers the session's end itself (window: its
// native handle, on Windows the HWND the block reason is registered for).
std::unique_ptr<SessionGuard> windowSessionGuard(std::uintptr_t window);

// The reason shown to the user for a run of cmd (an update or a verify) on port.
std::string sessionGuardReason(bool verify, const std::string& port);
// The reason the station window shows while its runs go on.
std::string stationGuardReason(bool verify);

} // namespace lumbra
