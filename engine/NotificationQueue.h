// A notification receiver that queues what a worker posts, for a consumer that waits on
// its own thread (the command-line updater, tests). Registers itself on construction and
// unregisters on destruction; handle() is the window handle to give the worker.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace lumbra {

struct Notification {
    int32_t code;  // cNT_*
    int32_t value; // the message's second parameter
    bool operator==(const Notification&) const = default;
};

class NotificationQueue {
public:
    NotificationQueue();
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    int32_t handle() const { return handle_; }

    // Blocks until a notification is there and takes the oldest.
    Notification wait();
    // As wait, but gives up after timeout.
    std::optional<Notification> waitFor(std::chrono::milliseconds timeout);
    // Takes everything queued so far, oldest first, without waiting.
    std::vector<Notification> takeAll();

private:
    void push(uint32_t msg, int32_t code, int32_t value);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Notification> queue_;
    int32_t handle_;
};

} // namespace lumbra
