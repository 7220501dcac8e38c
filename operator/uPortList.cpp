/*
 * Collects the names of the virtual COM ports and refills the port box when a port arrives or
 * goes. Names flow from the current port source through the device-name filter into the box, in
 * the source's order. naturalLess is a separate ordering that this path does not apply.
 */
#include "operator/uPortList.h"

#include <algorithm>
#include <system_error>

namespace lumbra {

namespace {

// Must stay in lower case, because it is compared with names already folded by lowerAscii.
constexpr std::string_view cVcpPrefix = "\\device\\vcp";

// Not owned: an installed source must outlive its use here. Null selects the platform's source.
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

} // namespace

bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const size_t iEnd = a.find_first_not_of("0123456789", i);
            const size_t jEnd = b.find_first_not_of("0123456789", j);
            std::string_view x = std::string_view(a).substr(i, iEnd - i);
            std::string_view y = std::string_view(b).substr(j, jEnd - j);
            // For a run of zeros the search finds nothing and min takes the whole run, so "000"
            // and "0" both become empty and compare equal.
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            // Without leading zeros the longer run is the larger number, so 2 sorts before 10 and
            // no run is too long to compare.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            // The end is npos when the digits reach the end of the name.
            i = std::min(iEnd, a.size());
            j = std::min(jEnd, b.size());
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one name is used up here; the one with less left comes first, "ttyS" before
    // "ttyS1".
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b; // equal by value ("tty01" and "tty1"): keep a total order
}

PortSource& currentPortSource() {
    return gPortSource ? *gPortSource : defaultPortSource();
}

void setCurrentPortSource(PortSource* source) {
    gPortSource = source;
}

bool offeredInPortList(const SerialPortEntry& entry) {
    return lowerAscii(entry.deviceName).starts_with(cVcpPrefix);
}

std::vector<std::string> vcpPortNames(PortSource& source) {
    std::vector<std::string> names;
    for (const SerialPortEntry& entry : source.ports())
        if (offeredInPortList(entry))
            names.push_back(entry.portName);
    return names;
}

void fillPortList(std::vector<std::string>& list) {
    list = vcpPortNames(currentPortSource());
}

bool isPortChange(const DeviceChangeMessage& msg) {
    if (msg.event != DBT_DEVICEARRIVAL && msg.event != DBT_DEVICEREMOVECOMPLETE)
        return false;
    return msg.header.dbch_devicetype == DBT_DEVTYP_PORT;
}

void WMDeviceChange(PortBox& box, const DeviceChangeMessage& msg) {
    if (!isPortChange(msg))
        return;
    std::vector<std::string> items;
    fillPortList(items);
    box.setItems(items);
    // The items are already fresh at this point, even for an inactive program or a disabled box;
    // only reopening the list is skipped.
    if (!box.applicationActive() || !box.enabled())
        return;
    if (box.dropDownOpen())
        box.closeDropDown();
    box.repaint();
    box.openDropDown();
}

} // namespace lumbra
