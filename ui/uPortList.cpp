/*
 * Finds the serial ports, keeps the virtual COM ports and refreshes the port box when one comes or
 * goes. The sysfs source gives each tty a device name made from its driver, and fillPortList()
 * filters on the prefix of that name, so both must agree on the spelling. A udev action becomes a
 * message that WMDeviceChange() checks before it reads the whole list again. The current source is
 * shared by all callers.
 */
#include "ui/uPortList.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Must stay lower case, because it is compared with the result of lowerAscii().
constexpr std::string_view cVcpPrefix = "\\device\\vcp";
constexpr std::string_view cVcpDriver = "ftdi_sio";
// The name used for a tty whose device has no driver link.
constexpr std::string_view cNoDriver = "Serial";

PortSource* gPortSource = nullptr;

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Driver of a tty's device: the last component of its driver link; empty when none.
std::string driverOf(const fs::path& ttyDir) {
    // The error code keeps a missing link from throwing; it simply gives an empty name.
    std::error_code ec;
    const fs::path driver = fs::canonical(ttyDir / "device" / "driver", ec);
    return ec ? std::string() : driver.filename().string();
}

bool hasDevice(const fs::path& ttyDir) {
    std::error_code ec;
    return fs::exists(ttyDir / "device", ec);
}

std::vector<std::string> ttysWithDevice(const fs::path& classDir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be read yields no names, and an error on the way ends the loop with
    // those found so far.
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec))
        if (hasDevice(it->path()))
            names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting makes the numbers given in ports() repeatable for
    // the same set of ttys.
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

} // namespace

bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const size_t iEnd = a.find_first_not_of("0123456789", i);
            const size_t jEnd = b.find_first_not_of("0123456789", j);
            std::string_view x = std::string_view(a).substr(i, iEnd - i);
            std::string_view y = std::string_view(b).substr(j, jEnd - j);
            // A run of zeros alone has no other digit, so min() cuts it to nothing and "0" equals
            // "00".
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            // Without leading zeros the longer run is the larger number. Nothing is converted, so
            // long runs cannot overflow.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = std::min(iEnd, a.size());
            j = std::min(jEnd, b.size());
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one name is used up here; the one with less left comes first.
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b; // equal by value ("tty01" and "tty1"): keep a total order
}

SysfsPortSource::SysfsPortSource(fs::path classDir) : FClassDir(std::move(classDir)) {}

std::vector<TSerialPortEntry> SysfsPortSource::ports() {
    std::vector<TSerialPortEntry> entries;
    std::map<std::string, int> countPerDriver;
    for (const std::string& tty : ttysWithDevice(FClassDir)) {
        std::string driver = driverOf(FClassDir / tty);
        if (driver.empty())
            driver = cNoDriver;
        // Counts ports of the same driver only: with ftdi_sio, another driver and ftdi_sio again,
        // the names end in VCP0, <driver>0 and VCP1.
        const int number = countPerDriver[driver]++;
        const std::string kind = driver == cVcpDriver ? "VCP" : driver;
        entries.push_back({"\\Device\\" + kind + std::to_string(number), tty});
    }
    return entries;
}

// An installed source is not owned and must live until it is replaced.
PortSource& currentPortSource() {
    static SysfsPortSource sysfs;
    return gPortSource ? *gPortSource : sysfs;
}

void setCurrentPortSource(PortSource* source) {
    gPortSource = source;
}

void fillPortList(std::vector<std::string>& list) {
    list.clear();
    for (const TSerialPortEntry& entry : currentPortSource().ports())
        if (lowerAscii(entry.deviceName).starts_with(cVcpPrefix))
            list.push_back(entry.portName);
}

bool isPortChange(const TDeviceChangeMessage& msg) {
    if (msg.event != DBT_DEVICEARRIVAL && msg.event != DBT_DEVICEREMOVECOMPLETE)
        return false;
    return msg.header.dbch_devicetype == DBT_DEVTYP_PORT;
}

TDeviceChangeMessage deviceChangeFromUdevAction(const std::string& action) {
    TDeviceChangeMessage msg;
    // The port type is set for every action; for one such as "change" the event stays 0, and
    // isPortChange() rejects the message by that.
    msg.header.dbch_devicetype = DBT_DEVTYP_PORT;
    if (action == "add")
        msg.event = DBT_DEVICEARRIVAL;
    if (action == "remove")
        msg.event = DBT_DEVICEREMOVECOMPLETE;
    return msg;
}

void WMDeviceChange(PortBox& box, const TDeviceChangeMessage& msg) {
    if (!isPortChange(msg))
        return;
    std::vector<std::string> items;
    fillPortList(items);
    box.setItems(items);
    // The items are already new at this point, so a box in the background or disabled is up to
    // date without its list popping up.
    if (!box.applicationActive() || !box.enabled())
        return;
    // An open list is closed first, so that it opens afresh with the new items.
    if (box.dropDownOpen())
        box.closeDropDown();
    box.repaint();
    box.openDropDown();
}
