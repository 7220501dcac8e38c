// The list of virtual COM ports offered in the port box, and how it follows port
// arrivals and removals.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operator/ClaimedConverter.h"
#include "platform/Win32Names.h"

namespace lumbra {

// One serial port present on the system: the kernel device name the filter works on
// (for example \Device\VCP0) and the name the operator knows (ttyUSB0), then what the
// source knows of the hardware (empty where it knows nothing).
struct SerialPortEntry {
    std::string deviceName;
    std::string portName;
    std::string devicePath{};   // what opens it: /dev/ttyUSB0
    std::string driver{};       // ftdi_sio, cdc_acm, serial8250 ...
    std::string vendorId{};     // USB vendor id, four hex digits
    std::string productId{};    // USB product id, four hex digits
    std::string serialNumber{}; // of the USB device
    std::string product{};      // the USB device's product string
    bool noHardware = false;    // a tty the driver keeps although no UART answers behind it
};

// Where the present serial ports come from.
class PortSource {
public:
    virtual ~PortSource() = default;
    // All present serial ports, in the source's enumeration order.
    virtual std::vector<SerialPortEntry> ports() = 0;
    // The converters plugged in that have no port, taken by another program or driver;
    // none where the source cannot tell.
    virtual std::vector<ClaimedConverter> claimedConverters() { return {}; }
    // The latency timer in ms of the converter behind the port (operator/LatencyTimer.h);
    // nothing where the source cannot tell.
    virtual std::optional<int> latencyTimer(const std::string& /*portName*/) { return std::nullopt; }
};

// The platform's port source (defined in the platform's file): sysfs on Linux, the serial
// device map of the registry on Windows.
PortSource& defaultPortSource();

// The USB device behind a serial port's converter: its serial number (empty when it has
// none) and its vendor and product ids as four hex digits each.
struct UsbIdentity {
    std::string serialNumber;
    std::string vendorId;
    std::string productId;
};

// The USB device behind the port named portName (ttyUSB0 or a path whose last component
// is the tty's name); nothing for a port without one (defined in the platform's file).
std::optional<UsbIdentity> usbIdentity(const std::string& portName);

// Whether the port an operator names (ttyUSB0, a device path, COM3) is present now, found
// out without opening it (defined in the platform's file).
bool portPresent(const std::string& portName);

// The source fillPortList reads; tests may install their own (nullptr restores the default).
PortSource& currentPortSource();
void setCurrentPortSource(PortSource* source);

// True when a's digit runs compare numerically and everything else character-wise
// below b ("ttyUSB2" < "ttyUSB10").
bool naturalLess(const std::string& a, const std::string& b);

// Whether the port box offers the entry: it is a virtual COM port.
bool offeredInPortList(const SerialPortEntry& entry);
// The port names of the virtual COM ports among source's ports, in the source's order.
std::vector<std::string> vcpPortNames(PortSource& source);

// Replaces list by the port names of the present virtual COM ports, in the source's order.
void fillPortList(std::vector<std::string>& list);

// Device-change notification: the event and the broadcast header it carries.
struct DeviceChangeMessage {
    uint32_t event = 0;
    DEV_BROADCAST_HDR header{sizeof(DEV_BROADCAST_HDR), 0, 0};
};

// True when the message announces the arrival or removal of a port.
bool isPortChange(const DeviceChangeMessage& msg);

// Where device-change notifications come from: a pollable descriptor and the
// notifications ready on it.
class PortEventSource {
public:
    virtual ~PortEventSource() = default;
    // Readable when receive() has something; -1 when the source cannot deliver events.
    virtual int fd() const = 0;
    // The next pending notification, or nothing when none is pending.
    virtual std::optional<DeviceChangeMessage> receive() = 0;
    // For a source without a descriptor: from now on calls ready, on a thread of its own,
    // whenever receive() may have something (an empty function: no more). False when the
    // source calls no one.
    virtual bool notify(std::function<void()> /*ready*/) { return false; }
};

// The platform's source of port arrivals and removals (defined in the platform's file).
std::unique_ptr<PortEventSource> defaultPortEvents();

// The port box as the device-change handling sees it.
class PortBox {
public:
    virtual ~PortBox() = default;
    // Replaces the drop-down items; keeps the box's text and leaves no item selected.
    virtual void setItems(const std::vector<std::string>& items) = 0;
    virtual bool applicationActive() const = 0;
    virtual bool enabled() const = 0;
    virtual bool dropDownOpen() const = 0;
    virtual void closeDropDown() = 0;
    virtual void repaint() = 0;
    virtual void openDropDown() = 0;
};

// Refills the box on a port arrival or removal; shows the drop-down list again only
// while the program is active and the box can be used.
void WMDeviceChange(PortBox& box, const DeviceChangeMessage& msg);

} // namespace lumbra
