/*
 * Derives a port entry's fields from device property strings. describePort drives the work: it
 * takes the product from the friendly name or else the description, looks through the hardware ids
 * for a vendor and product pair, and leaves the serial number to serialFromInstanceId.
 */
#include "operator/PortDescription.h"

#include <cctype>
#include <string_view>

namespace lumbra {

namespace {

// True for an empty text, so idAfter checks the length as well.
bool isHex(std::string_view text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string lowerHex(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The four hex digits after key ("VID_") in id, where the key starts a field (after '\',
// '&' or '+'); empty when there are none.
std::string idAfter(const std::string& id, std::string_view key) {
    // upper keeps the length, so a position found in text is valid in id too.
    const std::string text = upper(id);
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        // A key inside a longer word is passed over and the search goes on one character later.
        const bool startsField = at > 0 && std::string_view("\\&+").find(text[at - 1]) != std::string_view::npos;
        const std::string_view digits = std::string_view(id).substr(at + key.size(), 4);
        if (startsField && digits.size() == 4 && isHex(digits))
            return lowerHex(digits);
    }
    return {};
}

// "USB Serial Port (COM3)" -> "USB Serial Port": the port's name is shown beside it anyway.
std::string withoutPortName(const std::string& name, const std::string& portName) {
    const std::string suffix = " (" + portName + ")";
    // The name must be longer than the suffix, so one that is only " (COM3)" stays whole rather
    // than becoming empty.
    if (!portName.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        return name.substr(0, name.size() - suffix.size());
    return name;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    // The rest after the last separator is added even when empty, so there is at least one part:
    // "A+" gives "A" and "".
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

std::string serialFromInstanceId(const std::string& instanceId) {
    const std::vector<std::string> parts = split(instanceId, '\\');
    if (parts.size() < 3)
        return {};
    const std::string bus = upper(parts[0]);
    std::string serial;
    if (bus == "USB") {
        serial = parts[2];
    } else if (bus == "FTDIBUS") {
        // VID_0403+PID_6001+A50285BIA: the serial number with the channel letter (A, B ...).
        const std::vector<std::string> fields = split(parts[1], '+');
        // A50285BIA becomes A50285BI; a field of one letter would leave nothing and is skipped.
        if (fields.size() == 3 && fields[2].size() > 1)
            serial = fields[2].substr(0, fields[2].size() - 1);
    }
    // Any other bus arrives here with an empty serial and returns it.
    return serial.find('&') == std::string::npos ? serial : std::string();
}

void describePort(SerialPortEntry& entry, const PortDeviceProperties& properties) {
    const std::string name = properties.friendlyName.empty() ? properties.description : properties.friendlyName;
    entry.product = withoutPortName(name, entry.portName);
    entry.driver = properties.service;
    for (const std::string& id : properties.hardwareIds) {
        const std::string vendor = idAfter(id, "VID_");
        const std::string product = idAfter(id, "PID_");
        // Both must come from the same hardware id; when none has both, the entry's ids stay as
        // they were.
        if (!vendor.empty() && !product.empty()) {
            entry.vendorId = vendor;
            entry.productId = product;
            break;
        }
    }
    entry.serialNumber = serialFromInstanceId(properties.instanceId);
}

} // namespace lumbra
