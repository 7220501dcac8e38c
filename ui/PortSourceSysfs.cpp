/*
 * Lists serial ports from the tty class directory of sysfs and finds the USB identity behind a
 * port. ports() keeps the ttys that have a device, sorts them and names each after its driver and
 * a running number. File system errors count as absence, so a device unplugged meanwhile is left
 * out, or gets the fallback name or empty values, and does not raise an error.
 */
#include "ui/PortSourceSysfs.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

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

// Virtual consoles have no device entry, which keeps them out of the list.
bool hasDevice(const fs::path& ttyDir) {
    std::error_code ec;
    return fs::exists(ttyDir / "device", ec);
}

std::vector<std::string> ttysWithDevice(const fs::path& classDir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing directory gives an empty list; an error on the way ends the loop and keeps the
    // names found so far.
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec))
        if (hasDevice(it->path()))
            names.push_back(it->path().filename().string());
    // Directories are read in no fixed order, and the numbers given in ports() follow from this
    // one.
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

// The first line of a sysfs attribute file; empty when it cannot be read.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    return value;
}

} // namespace

SysfsPortSource::SysfsPortSource(fs::path classDir) : classDir_(std::move(classDir)) {}

std::vector<SerialPortEntry> SysfsPortSource::ports() {
    std::vector<SerialPortEntry> entries;
    std::map<std::string, int> countPerDriver;
    for (const std::string& tty : ttysWithDevice(classDir_)) {
        std::string driver = driverOf(classDir_ / tty);
        if (driver.empty())
            driver = cNoDriver;
        // Counts from 0 for each driver: two ttys on ftdi_sio become \Device\VCP0 and
        // \Device\VCP1, while a first one without a driver is \Device\Serial0.
        const int number = countPerDriver[driver]++;
        const std::string kind = driver == cVcpDriver ? "VCP" : driver;
        entries.push_back({"\\Device\\" + kind + std::to_string(number), tty});
    }
    return entries;
}

std::optional<UsbIdentity> usbIdentityOf(const fs::path& classDir, const std::string& tty) {
    std::error_code ec;
    fs::path device = fs::canonical(classDir / tty / "device", ec);
    if (ec)
        return std::nullopt;
    // The tty hangs below the USB device, so this climbs until a directory has both id files. It
    // stops at the root, which has no relative path, and a port that is not on USB gives nullopt.
    for (; device.has_relative_path(); device = device.parent_path()) {
        if (fs::exists(device / "idVendor", ec) && fs::exists(device / "idProduct", ec))
            return UsbIdentity{attribute(device / "serial"), attribute(device / "idVendor"),
                               attribute(device / "idProduct")};
    }
    return std::nullopt;
}

std::optional<UsbIdentity> usbIdentity(const std::string& portName) {
    // Both "/dev/ttyUSB0" and "ttyUSB0" are looked up as "ttyUSB0".
    return usbIdentityOf("/sys/class/tty", fs::path(portName).filename().string());
}

PortSource& defaultPortSource() {
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers.
    static SysfsPortSource sysfs;
    return sysfs;
}
