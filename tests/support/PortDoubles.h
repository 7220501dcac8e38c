// Port-list doubles: a port source with a fixed list, and device-change notifications
// delivered through a pipe, as a real monitor's descriptor would deliver them, or told
// through notify() as the Windows source's thread tells them.
#pragma once
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "operator/uPortList.h"

namespace lumbra {

class ListedPorts : public PortSource {
public:
    ListedPorts() = default;
    ListedPorts(std::initializer_list<SerialPortEntry> list) : entries(list) {}
    std::vector<SerialPortEntry> ports() override { return entries; }
    std::vector<ClaimedConverter> claimedConverters() override { return claimed; }
    std::optional<int> latencyTimer(const std::string& portName) override {
        const auto timer = latencyTimers.find(portName);
        return timer == latencyTimers.end() ? std::nullopt : std::optional<int>(timer->second);
    }

    std::vector<SerialPortEntry> entries;
    std::vector<ClaimedConverter> claimed;
    std::map<std::string, int> latencyTimers; // by port name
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

class NotifyingPortEvents : public PortEventSource {
public:
    // Queues msg and calls the function given to notify(), on the caller's thread.
    void push(const DeviceChangeMessage& msg);
    int fd() const override { return -1; }
    std::optional<DeviceChangeMessage> receive() override;
    bool notify(std::function<void()> ready) override;

private:
    std::mutex mutex_;
    std::deque<DeviceChangeMessage> pending_;
    std::function<void()> ready_;
};

} // namespace lumbra
