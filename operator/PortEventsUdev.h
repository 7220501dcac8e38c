// Port arrivals and removals on Linux, announced by udev.
#pragma once
#include <optional>
#include <string>

#include "operator/uPortList.h"

struct udev;
struct udev_monitor;

namespace lumbra {

// Arrivals and removals of ttys announced by udev. Where no monitor can be created (no
// udev in a container), fd() is -1 and nothing is ever received.
class UdevPortEvents : public PortEventSource {
public:
    UdevPortEvents();
    ~UdevPortEvents() override;
    UdevPortEvents(const UdevPortEvents&) = delete;
    UdevPortEvents& operator=(const UdevPortEvents&) = delete;

    int fd() const override;
    std::optional<DeviceChangeMessage> receive() override;

private:
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
};

// Maps a udev action on a tty onto a device-change notification ("add" is an arrival,
// "remove" a removal, anything else an event that is not a port change).
DeviceChangeMessage deviceChangeFromUdevAction(const std::string& action);

} // namespace lumbra
