// A request to stop the station as Ctrl-C does, from any thread: the station wakes and
// cancels its runs.
#pragma once
#include <functional>
#include <mutex>

namespace lumbra {

class StopRequest {
public:
    void request() {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_ = true;
        if (wake_)
            wake_();
    }

    bool requested() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requested_;
    }

    // The station: how to wake it (empty: no more).
    void onRequest(std::function<void()> wake) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_ = std::move(wake);
    }

private:
    mutable std::mutex mutex_;
    bool requested_ = false;
    std::function<void()> wake_;
};

} // namespace lumbra
