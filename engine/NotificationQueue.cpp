/*
 * Hands notifications from posting threads to a consumer through a deque guarded by mutex_. push
 * runs on the posting thread, appends and signals arrived_; wait, waitFor and takeAll empty the
 * deque from the consumer's side.
 */
#include "engine/NotificationQueue.h"

#include "engine/Notify.h"

namespace lumbra {

// handle_ is declared last, so the mutex, condition variable and deque already exist when
// registering lets push run.
NotificationQueue::NotificationQueue()
    : handle_(registerReceiver([this](uint32_t msg, int32_t code, int32_t value) { push(msg, code, value); })) {}

NotificationQueue::~NotificationQueue() {
    // Returns only after a push in progress has ended, so no push meets destroyed members.
    unregisterReceiver(handle_);
}

void NotificationQueue::push(uint32_t msg, int32_t code, int32_t value) {
    if (msg != WM_USER)
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({code, value});
    }
    arrived_.notify_one();
}

Notification NotificationQueue::wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return !queue_.empty(); });
    const Notification oldest = queue_.front();
    queue_.pop_front();
    return oldest;
}

std::optional<Notification> NotificationQueue::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); }))
        return std::nullopt;
    const Notification oldest = queue_.front();
    queue_.pop_front();
    return oldest;
}

std::vector<Notification> NotificationQueue::takeAll() {
    std::lock_guard lock(mutex_);
    std::vector<Notification> all(queue_.begin(), queue_.end());
    queue_.clear();
    return all;
}

} // namespace lumbra
