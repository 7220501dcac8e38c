/*
 * Walks the USB devices in sysfs and collects the converters that have no tty, with the driver
 * holding each. claimedConvertersUnder lists and sorts the devices, claimedConverter filters one
 * by its ids and fills its record, and claimingDriver decides from the interfaces whether it
 * counts as claimed. The directory walks and path lookups take an error_code, so an entry that
 * vanishes midway ends a loop or skips a device without an exception.
 */
#include "operator/ConverterClaimsLinux.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

#include "operator/uPortList.h"

namespace fs = std::filesystem;

namespace lumbra {

namespace {

constexpr std::string_view cSerialDriver = "ftdi_sio";

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The "driver" entry is a link to the bound driver's directory, so the last part of the resolved
// path is its name, such as "usbfs". An unbound interface has no such link and gives an empty
// string.
std::string driverOf(const fs::path& interfaceDir) {
    std::error_code ec;
    const fs::path driver = fs::canonical(interfaceDir / "driver", ec);
    return ec ? std::string() : driver.filename().string();
}

bool hasTty(const fs::path& interfaceDir) {
    std::error_code ec;
    for (fs::directory_iterator it(interfaceDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("ttyUSB", 0) == 0)
            return true;
    return false;
}

// The interfaces of a USB device are its subdirectories named <device>:<config>.<number>.
std::vector<fs::path> interfacesOf(const fs::path& deviceDir) {
    std::vector<fs::path> interfaces;
    // The colon keeps child devices out: for 1-2 the prefix "1-2:" matches 1-2:1.0 but not the
    // directory 1-2.1 of a device behind a hub.
    const std::string prefix = deviceDir.filename().string() + ":";
    std::error_code ec;
    for (fs::directory_iterator it(deviceDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0)
            interfaces.push_back(it->path());
    // Directory order is unspecified; sorting makes claimingDriver's choice of the first holder
    // repeatable.
    std::sort(interfaces.begin(), interfaces.end());
    return interfaces;
}

bool processRuns(const fs::path& procDir, std::string_view program) {
    std::error_code ec;
    for (fs::directory_iterator it(procDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        // Only all-digit names are processes. The kernel cuts comm to 15 characters, so a longer
        // program name would never match.
        if (pid.find_first_not_of("0123456789") == std::string::npos && firstLine(it->path() / "comm") == program)
            return true;
    }
    return false;
}

// The holder of a converter without a tty; nothing when its serial driver has it (the tty
// is on its way) or one of its interfaces has a tty.
std::optional<std::string> claimingDriver(const fs::path& deviceDir) {
    std::string holder;
    for (const fs::path& interface : interfacesOf(deviceDir)) {
        const std::string driver = driverOf(interface);
        if (hasTty(interface) || driver == cSerialDriver)
            return std::nullopt;
        // The first bound driver wins: "" then "usbfs" gives "usbfs". With none bound the result
        // is an empty string, which still counts as claimed, unlike nullopt.
        if (holder.empty())
            holder = driver;
    }
    return holder;
}

std::optional<ClaimedConverter> claimedConverter(const fs::path& deviceDir, const fs::path& procDir) {
    ClaimedConverter c{.usbDevice = deviceDir.filename().string(),
                       .vendorId = firstLine(deviceDir / "idVendor"),
                       .productId = firstLine(deviceDir / "idProduct")};
    if (!isConverter(c.vendorId, c.productId))
        return std::nullopt;
    const std::optional<std::string> driver = claimingDriver(deviceDir);
    if (!driver)
        return std::nullopt;
    c.driver = *driver;
    c.serialNumber = firstLine(deviceDir / "serial");
    c.product = firstLine(deviceDir / "product");
    // With usbfs a user-space program holds the device, so the driver's name alone does not tell
    // which; only then are the processes searched.
    if (c.driver == "usbfs" && processRuns(procDir, cBrailleService))
        c.program = cBrailleService;
    return c;
}

} // namespace

std::vector<ClaimedConverter> claimedConvertersUnder(const fs::path& sysRoot, const fs::path& procDir) {
    std::vector<fs::path> devices;
    std::error_code ec;
    for (fs::directory_iterator it(sysRoot / "bus" / "usb" / "devices", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(':') == std::string::npos)
            devices.push_back(it->path());
    std::sort(devices.begin(), devices.end(), [](const fs::path& a, const fs::path& b) {
        return naturalLess(a.filename().string(), b.filename().string());
    });
    std::vector<ClaimedConverter> claimed;
    for (const fs::path& device : devices) {
        // The bus lists links; the interfaces are directories beside the device's own.
        const fs::path deviceDir = fs::canonical(device, ec);
        // Each canonical call sets ec anew, so one failed device does not affect the next.
        if (ec)
            continue;
        if (auto c = claimedConverter(deviceDir, procDir))
            claimed.push_back(std::move(*c));
    }
    return claimed;
}

} // namespace lumbra
