// The udev side of the port list: arrivals and removals of ttys.
#include <libudev.h>

#include "ui/uPortList.h"

// FMonitor stays set only when both the filter and the receiving succeeded, so the other methods
// need no second flag. FUdev may outlive a failed monitor and is released in the destructor.
UdevPortEvents::UdevPortEvents() {
    FUdev = udev_new();
    if (!FUdev)
        return;
    FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
    if (FMonitor && udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "tty", nullptr) >= 0 &&
        udev_monitor_enable_receiving(FMonitor) >= 0)
        return;
    // udev_monitor_unref returns null, so this assignment also clears the member and fd() then
    // gives -1.
    if (FMonitor)
        FMonitor = udev_monitor_unref(FMonitor);
}

UdevPortEvents::~UdevPortEvents() {
    if (FMonitor)
        udev_monitor_unref(FMonitor);
    if (FUdev)
        udev_unref(FUdev);
}

int UdevPortEvents::fd() const {
    return FMonitor ? udev_monitor_get_fd(FMonitor) : -1;
}

std::optional<TDeviceChangeMessage> UdevPortEvents::receive() {
    if (!FMonitor)
        return std::nullopt;
    udev_device* device = udev_monitor_receive_device(FMonitor);
    if (!device)
        return std::nullopt;
    // The action text belongs to the device, so it is converted before the device is released.
    const char* action = udev_device_get_action(device);
    TDeviceChangeMessage msg = deviceChangeFromUdevAction(action ? action : "");
    udev_device_unref(device);
    return msg;
}
