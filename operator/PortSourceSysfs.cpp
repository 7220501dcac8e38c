#include "operator/PortSourceSysfs.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

#include "link/SerialPortPosix.h"
#include "operator/ConverterClaimsLinux.h"

namespace fs = std::filesystem;

namespace lumbra {

namespace {

constexpr std::string_view cVcpDriver = "ftdi_sio";
// The name used for a tty whose device has no driver link.
constexpr std::string_view cNoDriver = "Serial";

// Driver of a tty's device: the last component of its driver link; empty when none.
std::string driverOf(const fs::path& ttyDir) {
    std::error_code ec;
    const fs::path driver = fs::canonical(ttyDir / "device" / "driver", ec);
    return ec ? std::string() : driver.filename().string();
}

bool hasDevice(const fs::path& ttyDir) {
    std::error_code ec;
    return fs::exists(ttyDir / "device", ec);
}

// The first line of a sysfs attribute file; empty when there is none.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The nearest directory at or above the tty's device that describes a USB device (it has
// idVendor); empty when the port is not on USB.
fs::path usbDeviceOf(const fs::path& ttyDir) {
    std::error_code ec;
    for (fs::path dir = fs::canonical(ttyDir / "device", ec);
         !ec && dir.has_relative_path() && dir.filename() != "devices"; dir = dir.parent_path())
        if (fs::exists(dir / "idVendor", ec))
            return dir;
    return {};
}

// An 8250-type tty reports UART type 0 when no UART answers at its address.
bool withoutHardware(const fs::path& ttyDir) {
    return attribute(ttyDir / "type") == "0";
}

void addUsbFacts(SerialPortEntry& entry, const fs::path& ttyDir) {
    const fs::path usb = usbDeviceOf(ttyDir);
    if (usb.empty())
        return;
    entry.vendorId = attribute(usb / "idVendor");
    entry.productId = attribute(usb / "idProduct");
    entry.serialNumber = attribute(usb / "serial");
    entry.product = attribute(usb / "product");
}

std::vector<std::string> ttysWithDevice(const fs::path& classDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec))
        if (hasDevice(it->path()))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

} // namespace

SysfsPortSource::SysfsPortSource(fs::path classDir, fs::path devDir, fs::path procDir)
    : classDir_(std::move(classDir)), devDir_(std::move(devDir)), procDir_(std::move(procDir)) {}

std::vector<SerialPortEntry> SysfsPortSource::ports() {
    std::vector<SerialPortEntry> entries;
    std::map<std::string, int> countPerDriver;
    for (const std::string& tty : ttysWithDevice(classDir_)) {
        const fs::path ttyDir = classDir_ / tty;
        const std::string driver = driverOf(ttyDir);
        const std::string named = driver.empty() ? std::string(cNoDriver) : driver;
        const int number = countPerDriver[named]++;
        const std::string kind = named == cVcpDriver ? "VCP" : named;
        SerialPortEntry entry{"\\Device\\" + kind + std::to_string(number), tty};
        entry.devicePath = (devDir_ / tty).string();
        entry.driver = driver;
        entry.noHardware = withoutHardware(ttyDir);
        addUsbFacts(entry, ttyDir);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ClaimedConverter> SysfsPortSource::claimedConverters() {
    return claimedConvertersUnder(classDir_.parent_path().parent_path(), procDir_);
}

std::optional<UsbIdentity> usbIdentityOf(const fs::path& classDir, const std::string& tty) {
    const fs::path usb = usbDeviceOf(classDir / tty);
    if (usb.empty())
        return std::nullopt;
    return UsbIdentity{attribute(usb / "serial"), attribute(usb / "idVendor"), attribute(usb / "idProduct")};
}

std::optional<UsbIdentity> usbIdentity(const std::string& portName) {
    return usbIdentityOf("/sys/class/tty", fs::path(portName).filename().string());
}

bool portPresent(const std::string& portName) {
    std::error_code ec;
    return fs::exists(serialDevicePath(portName), ec);
}

PortSource& defaultPortSource() {
    static SysfsPortSource sysfs;
    return sysfs;
}

} // namespace lumbra
