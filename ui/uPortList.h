// The list of virtual COM ports offered in the port box, and how it follows port
// arrivals and removals.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One serial port present on the system: the kernel device name the filter works on
// (for example \Device\VCP0) and the name the operator knows (ttyUSB0).
struct TSerialPortEntry {
    std::string deviceName;
    std::string portName;
};

// Where the present serial ports come from.
class PortSource {
public:
    virtual ~PortSource() = default;
    // All present serial ports, in the source's enumeration order.
    virtual std::vector<TSerialPortEntry> ports() = 0;
};

// Linux: the ttys under a sysfs class directory that are backed by a device. A tty
// driven by ftdi_sio (the virtual-COM-port converter driver) is named \Device\VCP<n>,
// any other \Device\<driver><n>; n counts per driver. Entries come in natural order of
// the tty names (ttyUSB2 before ttyUSB10).
class SysfsPortSource : public PortSource {
public:
    explicit SysfsPortSource(std::filesystem::path classDir = "/sys/class/tty");
    std::vector<TSerialPortEntry> ports() override;

private:
    std::filesystem::path FClassDir;
};

// The source fillPortList reads; tests may install their own (nullptr restores sysfs).
PortSource& currentPortSource();
void setCurrentPortSource(PortSource* source);

// True when a's digit runs compare numerically and everything else character-wise
// below b ("ttyUSB2" < "ttyUSB10").
bool naturalLess(const std::string& a, const std::string& b);

// Replaces list by the port names of the present virtual COM ports, in the source's order.
void fillPortList(std::vector<std::string>& list);

// Device-change notification: the event and the broadcast header it carries.
constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_PORT = 3;
constexpr uint32_t DBT_DEVTYP_VOLUME = 2;

struct DEV_BROADCAST_HDR {
    uint32_t dbch_size;
    uint32_t dbch_devicetype;
    uint32_t dbch_reserved;
};

struct TDeviceChangeMessage {
    uint32_t event = 0;
    DEV_BROADCAST_HDR header{sizeof(DEV_BROADCAST_HDR), 0, 0};
};

// True when the message announces the arrival or removal of a port.
bool isPortChange(const TDeviceChangeMessage& msg);

// Where device-change notifications come from: a pollable descriptor and the
// notifications ready on it.
class PortEventSource {
public:
    virtual ~PortEventSource() = default;
    // Readable when receive() has something; -1 when the source cannot deliver events.
    virtual int fd() const = 0;
    // The next pending notification, or nothing when none is pending.
    virtual std::optional<TDeviceChangeMessage> receive() = 0;
};

// Arrivals and removals of ttys announced by udev. Where no monitor can be created (no
// udev in a container), fd() is -1 and nothing is ever received.
class UdevPortEvents : public PortEventSource {
public:
    UdevPortEvents();
    ~UdevPortEvents() override;
    UdevPortEvents(const UdevPortEvents&) = delete;
    UdevPortEvents& operator=(const UdevPortEvents&) = delete;

    int fd() const override;
    std::optional<TDeviceChangeMessage> receive() override;

private:
    struct udev* FUdev = nullptr;
    struct udev_monitor* FMonitor = nullptr;
};

// Maps a udev action on a tty onto a device-change notification ("add" is an arrival,
// "remove" a removal, anything else an event that is not a port change).
TDeviceChangeMessage deviceChangeFromUdevAction(const std::string& action);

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
void WMDeviceChange(PortBox& box, const TDeviceChangeMessage& msg);
