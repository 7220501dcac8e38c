// What the Windows device manager tells about the device behind a COM port, and how it
// becomes the description, USB ids and serial number of a port list entry. Pure text work,
// so that recorded property values test it anywhere.
#pragma once
#include <string>
#include <vector>

#include "operator/uPortList.h"

namespace lumbra {

// The device properties as the system gives them (UTF-8); empty where it has none.
struct PortDeviceProperties {
    std::string friendlyName;             // "USB Serial Port (COM3)"
    std::string description;              // "USB Serial Port"
    std::vector<std::string> hardwareIds; // "FTDIBUS\COMPORT&VID_0403&PID_6001", ...
    std::string instanceId;               // "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"
    std::string service;                  // the driver's service: "FTSER2K", "usbser"
};

// Fills entry's product (the friendly name without its "(COMn)"), driver, USB ids (four
// lower-case hex digits each, from the first hardware id that has both) and the USB
// serial number (where the instance id carries one).
void describePort(SerialPortEntry& entry, const PortDeviceProperties& properties);

// The USB serial number in a device instance id: the last part of a USB device's id
// (USB\VID_2341&PID_0043\85439303033351F0E1A1), the device part of an FTDI bus id without
// its channel letter; empty where the system made the part up (it then holds '&').
std::string serialFromInstanceId(const std::string& instanceId);

} // namespace lumbra
