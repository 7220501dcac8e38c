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

} // namespace lumbra
