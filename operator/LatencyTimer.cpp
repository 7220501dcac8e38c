/*
 * Finds the latency timer recorded for a port and words a hint when it is slow. Both sides of the
 * port comparison go through dosName, so case and device prefix do not matter.
 */
#include "operator/LatencyTimer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace lumbra {

namespace {

constexpr uint32_t cLongestLatencyTimer = 255;

// The DOS device name of a port: without the device path's prefix, in upper case.
std::string dosName(const std::string& portName) {
    constexpr std::string_view devicePrefix = "\\\\.\\";
    // The literal is the four characters \\.\, so \\.\com10 becomes com10 here and COM10 below.
    std::string name = portName.rfind(devicePrefix, 0) == 0 ? portName.substr(devicePrefix.size()) : portName;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

} // namespace

std::optional<int> latencyTimerOf(const std::vector<ConverterParameters>& devices, const std::string& portName) {
    const std::string wanted = dosName(portName);
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const ConverterParameters& d) {
        // An empty port name matches nothing, not even a device with an empty name.
        return !wanted.empty() && dosName(d.portName) == wanted;
    });
    // The range check comes before the cast to int; 0 and 256 both count as unknown.
    if (device == devices.end() || !device->latencyMs || *device->latencyMs == 0 ||
        *device->latencyMs > cLongestLatencyTimer)
        return std::nullopt;
    return static_cast<int>(*device->latencyMs);
}

std::optional<std::string> latencyTimerHint(std::optional<int> latencyMs) {
    // A timer of 2 gives no hint, 3 does.
    if (!latencyMs || *latencyMs <= cFastLatencyTimer)
        return std::nullopt;
    return "The converter's latency timer is " + std::to_string(*latencyMs) +
           " ms; 1 ms makes the update faster: Device Manager, the port's Properties, Port Settings, Advanced, "
           "Latency Timer (msec).";
}

} // namespace lumbra
