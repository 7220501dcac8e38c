// The udev side of the port list: arrivals and removals of ttys.
#include "operator/PortEventsUdev.h"

#include <libudev.h>

#include <memory>

namespace lumbra {

UdevPortEvents::UdevPortEvents() {
    udev_ = udev_new();
    if (!udev_)
        return;
    // The "udev" source delivers events after the udev daemon has processed them, whereas "kernel"
    // would give them earlier.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // The filter has to be in place before receiving is enabled.
    if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) >= 0 &&
        udev_monitor_enable_receiving(monitor_) >= 0)
        return;
    // udev_monitor_unref returns null, which makes fd() give -1 and receive() return nothing.
    if (monitor_)
        monitor_ = udev_monitor_unref(monitor_);
}

UdevPortEvents::~UdevPortEvents() {
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

int UdevPortEvents::fd() const {
    return monitor_ ? udev_monitor_get_fd(monitor_) : -1;
}

std::optional<DeviceChangeMessage> UdevPortEvents::receive() {
    if (!monitor_)
        return std::nullopt;
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (!device)
        return std::nullopt;
    const char* action = udev_device_get_action(device);
    // The action string belongs to the device, so it is converted before the unref; a null action
    // becomes empty text and counts as no port change.
    DeviceChangeMessage msg = deviceChangeFromUdevAction(action ? action : "");
    udev_device_unref(device);
    return msg;
}

DeviceChangeMessage deviceChangeFromUdevAction(const std::string& action) {
    DeviceChangeMessage msg;
    msg.header.dbch_devicetype = DBT_DEVTYP_PORT;
    // Other actions, such as "change", keep the event value msg was created with.
    if (action == "add")
        msg.event = DBT_DEVICEARRIVAL;
    if (action == "remove")
        msg.event = DBT_DEVICEREMOVECOMPLETE;
    return msg;
}

std::unique_ptr<PortEventSource> defaultPortEvents() {
    return std::make_unique<UdevPortEvents>();
}

} // namespace lumbra
