// Port-list doubles: a port source with a fixed list, and device-change notifications
// delivered through a pipe, as a real monitor's descriptor would deliver them.
#pragma once
#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

#include "ui/uPortList.h"

namespace lumbra {

class ListedPorts : public PortSource {
public:
    ListedPorts() = default;
    ListedPorts(std::initializer_list<SerialPortEntry> list) : entries(list) {}
    std::vector<SerialPortEntry> ports() override { return entries; }

    std::vector<SerialPortEntry> entries;
};

class PipePortEvents : public PortEventSource {
public:
    PipePortEvents();
    ~PipePortEvents() override;
    PipePortEvents(const PipePortEvents&) = delete;
    PipePortEvents& operator=(const PipePortEvents&) = delete;

    void push(const DeviceChangeMessage& msg);
    int fd() const override { return pipe_[0]; }
    std::optional<DeviceChangeMessage> receive() override;

private:
    int pipe_[2] = {-1, -1};
    std::deque<DeviceChangeMessage> pending_;
};

} // namespace lumbra
