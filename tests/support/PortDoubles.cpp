/*
 * Both event sources queue messages in order and differ in how they wake the reader: one makes a
 * descriptor readable, the other calls a stored function. receive() hands out one message per call
 * and nullopt when none is left.
 */
#include "tests/support/PortDoubles.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace lumbra {

PipePortEvents::PipePortEvents() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe2 failed");
}

PipePortEvents::~PipePortEvents() {
    close(pipe_[0]);
    close(pipe_[1]);
}

void PipePortEvents::push(const DeviceChangeMessage& msg) {
    // The message is queued before its byte is written, so a readable descriptor has a message
    // behind it. One byte per message keeps the descriptor readable until the last one is
    // received.
    pending_.push_back(msg);
    const char signal = 1;
    if (write(pipe_[1], &signal, 1) != 1)
        throw std::runtime_error("cannot signal a port event");
}

std::optional<DeviceChangeMessage> PipePortEvents::receive() {
    char signal;
    if (pending_.empty() || read(pipe_[0], &signal, 1) != 1)
        return std::nullopt;
    const DeviceChangeMessage msg = pending_.front();
    pending_.pop_front();
    return msg;
}

void NotifyingPortEvents::push(const DeviceChangeMessage& msg) {
    std::function<void()> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(msg);
        ready = ready_;
    }
    // Called after the lock is released, because ready may call receive(), which takes the same
    // non-recursive mutex.
    if (ready)
        ready();
}

std::optional<DeviceChangeMessage> NotifyingPortEvents::receive() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty())
        return std::nullopt;
    const DeviceChangeMessage msg = pending_.front();
    pending_.pop_front();
    return msg;
}

bool NotifyingPortEvents::notify(std::function<void()> ready) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = std::move(ready);
    return true;
}

} // namespace lumbra
