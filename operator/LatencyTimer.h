// The latency timer of an FTDI converter: a short answer waits in the chip until its
// buffer fills or the timer runs out. On Windows the driver keeps the timer per device
// (its "Device Parameters": "PortName" and "LatencyTimer"); the program only reads it.
// Pure text work on the values, so that recorded ones test it anywhere.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumbra {

// A timer above this slows every short answer down enough for a hint.
inline constexpr int cFastLatencyTimer = 2;

// One device's parameters as the driver keeps them; the timer nothing where it has none or
// the value is no number.
struct ConverterParameters {
    std::string portName;                // "COM3"
    std::optional<uint32_t> latencyMs{}; // "LatencyTimer"
};

// The timer of the converter behind portName (COM3, com3, \\.\COM10): the first device
// with that port name; nothing where none has it or its value is outside 1 to 255 ms.
std::optional<int> latencyTimerOf(const std::vector<ConverterParameters>& devices, const std::string& portName);

// The hint that a run gives once for a converter whose timer is above cFastLatencyTimer;
// nothing for a fast or unknown timer.
std::optional<std::string> latencyTimerHint(std::optional<int> latencyMs);

} // namespace lumbra
