// The port source on Linux: the serial ports under sysfs.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "operator/uPortList.h"

namespace lumbra {

// Linux: the ttys under a sysfs class directory that are backed by a device. A tty
// driven by ftdi_sio (the virtual-COM-port converter driver) is named \Device\VCP<n>,
// any other \Device\<driver><n>; n counts per driver. Entries come in natural order of
// the tty names (ttyUSB2 before ttyUSB10). The device path is <devDir>/<tty>; USB ids,
// serial number and product come from the nearest USB device above the tty's device.
class SysfsPortSource : public PortSource {
public:
    // classDir is <sysfs>/class/tty: the USB devices are looked for under its sysfs;
    // procDir lists the processes (for the converters' holders).
    explicit SysfsPortSource(std::filesystem::path classDir = "/sys/class/tty", std::filesystem::path devDir = "/dev",
                             std::filesystem::path procDir = "/proc");
    std::vector<SerialPortEntry> ports() override;
    std::vector<ClaimedConverter> claimedConverters() override;

private:
    std::filesystem::path classDir_;
    std::filesystem::path devDir_;
    std::filesystem::path procDir_;
};

// The USB device in the device chain of the tty named tty under classDir (the tty's
// device, then its parents up to the one with idVendor and idProduct); nothing when the
// chain holds no USB device.
std::optional<UsbIdentity> usbIdentityOf(const std::filesystem::path& classDir, const std::string& tty);

} // namespace lumbra
