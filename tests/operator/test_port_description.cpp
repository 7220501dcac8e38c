// The description, USB ids and serial number of a COM port from the Windows device
// properties, with property values as real converters' drivers give them.
#include <gtest/gtest.h>

#include "operator/LatencyTimer.h"
#include "operator/PortDescription.h"

namespace lumbra {

namespace {

struct DescriptionCase {
    const char* name;
    PortDeviceProperties properties;
    SerialPortEntry expected; // deviceName and portName as given
};

void PrintTo(const DescriptionCase& c, std::ostream* os) {
    *os << c.name;
}

SerialPortEntry entry(std::string product, std::string driver, std::string vendor, std::string productId,
                      std::string serial) {
    SerialPortEntry e{"\\Device\\VCP0", "COM3"};
    e.product = std::move(product);
    e.driver = std::move(driver);
    e.vendorId = std::move(vendor);
    e.productId = std::move(productId);
    e.serialNumber = std::move(serial);
    return e;
}

class PortDescription : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(PortDescription, FillsTheListEntry) {
    const DescriptionCase& c = GetParam();
    SerialPortEntry described{"\\Device\\VCP0", "COM3"};
    describePort(described, c.properties);
    EXPECT_EQ(described.product, c.expected.product);
    EXPECT_EQ(described.driver, c.expected.driver);
    EXPECT_EQ(described.vendorId, c.expected.vendorId);
    EXPECT_EQ(described.productId, c.expected.productId);
    EXPECT_EQ(described.serialNumber, c.expected.serialNumber);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Drivers, PortDescription, ::testing::Values(
    // The FTDI bus driver: the ids in its own hardware id, the serial number with the channel letter.
    DescriptionCase{"Ftdi", {"USB Serial Port (COM3)", "USB Serial Port",
                             {"FTDIBUS\\COMPORT&VID_0403&PID_6001", "FTDIBUS\\COMPORT"},
                             "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "FTSER2K"},
                    entry("USB Serial Port", "FTSER2K", "0403", "6001", "A50285BI")},
    // Windows' own CDC driver on a whole device: upper-case hex ids, the serial number last.
    DescriptionCase{"CdcDevice", {"Arduino Uno (COM3)", "Arduino Uno",
                                  {"USB\\VID_2341&PID_0043&REV_0001", "USB\\VID_2341&PID_0043"},
                                  "USB\\VID_2341&PID_0043\\85439303033351F0E1A1", "usbser"},
                    entry("Arduino Uno", "usbser", "2341", "0043", "85439303033351F0E1A1")},
    // One interface of a composite device, and a device without a serial number: the system's
    // made-up instance part is no serial number.
    DescriptionCase{"CompositeInterface", {"USB Serial Device (COM3)", "USB Serial Device",
                                           {"USB\\VID_10C4&PID_EA60&REV_0100&MI_00"},
                                           "USB\\VID_10C4&PID_EA60&MI_00\\6&2B9C8E1A&0&0000", "silabser"},
                    entry("USB Serial Device", "silabser", "10c4", "ea60", "")},
    // A built-in port: no friendly name, no USB ids.
    DescriptionCase{"BuiltInPort", {"", "Communications Port", {"ACPI\\PNP0501", "*PNP0501"}, "ACPI\\PNP0501\\1",
                                    "Serial"},
                    entry("Communications Port", "Serial", "", "", "")},
    // Ids only where both are four hex digits and start a field ("XVID_" is not "VID_").
    DescriptionCase{"MalformedIds", {"Port (COM9)", "", {"USB\\VID_12&PID_3456", "X\\XVID_1234&PID_5678",
                                                         "USB\\VID_ABCD&PID_EF01"}, "", ""},
                    entry("Port (COM9)", "", "abcd", "ef01", "")}));
// clang-format on

TEST(SerialFromInstanceId, TakesOnlyARealSerialNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"USB\\VID_0403&PID_6015\\DN05ABCD", "DN05ABCD"},
        {"usb\\vid_0403&pid_6015\\DN05ABCD", "DN05ABCD"},
        {"FTDIBUS\\VID_0403+PID_6010+FT4XYZA\\0000", "FT4XYZ"},
        {"FTDIBUS\\VID_0403+PID_6001+A\\0000", ""},
        {"USB\\VID_067B&PID_2303\\5&1D1A2C3&0&2", ""},
        {"ACPI\\PNP0501\\1", ""},
        {"USB\\VID_0403&PID_6001", ""},
        {"", ""},
    };
    for (const auto& [id, serial] : cases)
        EXPECT_EQ(serialFromInstanceId(id), serial) << id;
}

// The timer of a port from FTDI's device parameters as the driver writes them: the port
// named as the operator writes it, the timer's value range, devices without either value.
TEST(LatencyTimer, FoundByThePortNameOfItsDevice) {
    const std::vector<ConverterParameters> devices = {
        {"COM7"}, // no "LatencyTimer" value
        {"", 16}, // no "PortName": a converter without its port driver
        {"COM3", 16},   {"COM10", 1}, {"COM11", 0}, {"COM12", 256},
        {"COM13", 255}, {"COM4", 2},  {"COM4", 16}, // a second key of the same name: the first one counts
    };
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"COM3", 16},
        {"com3", 16},
        {"\\\\.\\COM10", 1},
        {"COM1", std::nullopt},
        {"COM7", std::nullopt},
        {"COM11", std::nullopt},
        {"COM12", std::nullopt},
        {"COM13", 255},
        {"COM4", 2},
        {"", std::nullopt},
        {"COM33", std::nullopt},
    };
    for (const auto& [port, timer] : cases)
        EXPECT_EQ(latencyTimerOf(devices, port), timer) << port;
    EXPECT_EQ(latencyTimerOf({}, "COM3"), std::nullopt);
}

// Above 2 ms the hint names the timer and the way to lower it; 2 ms and below, or an unknown
// timer, give none.
TEST(LatencyTimer, HintOnlyAboveTwoMilliseconds) {
    EXPECT_EQ(latencyTimerHint(16), "The converter's latency timer is 16 ms; 1 ms makes the update faster: Device "
                                    "Manager, the port's Properties, Port Settings, Advanced, Latency Timer (msec).");
    EXPECT_NE(latencyTimerHint(3).value_or("").find(" is 3 ms;"), std::string::npos);
    for (const std::optional<int> timer : {std::optional<int>(2), std::optional<int>(1), std::optional<int>()})
        EXPECT_EQ(latencyTimerHint(timer), std::nullopt) << timer.value_or(0);
}

} // namespace

} // namespace lumbra
