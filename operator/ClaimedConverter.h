// A converter that is plugged in but has no serial port, because another program or driver
// took its USB interface (a braille display service claims FT232R converters), and how the
// operator is told about it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

struct UsbIds {
    std::string_view vendorId;
    std::string_view productId;
};

// The converters a logger comes with (FT232R, FT-X), as the packaged udev rule names them.
// clang-format off
constexpr UsbIds cConverterIds[] = {
    {"0403", "6001"},
    {"0403", "6015"},
};
// clang-format on

bool isConverter(const std::string& vendorId, const std::string& productId);

struct ClaimedConverter {
    std::string usbDevice{};    // where it sits on the bus: 1-1.4
    std::string vendorId{};     // four hex digits
    std::string productId{};    // four hex digits
    std::string serialNumber{}; // empty when it has none
    std::string product{};      // the product string
    std::string driver{};       // bound to its interface instead of the serial driver; empty: none
    std::string program{};      // the program that holds it through usbfs, when known
};

// The program known to claim converters through usbfs.
constexpr std::string_view cBrailleService = "brltty";

// One sentence or two: which converter has no port, who holds it and what to do. The
// descriptors came from outside: whoever shows the text escapes it.
std::string claimedConverterText(const ClaimedConverter& converter);
// The texts of all of them, one after the other; empty when there are none.
std::string claimedConvertersText(const std::vector<ClaimedConverter>& converters);

} // namespace lumbra
