/*
 * Checks how serial ports are found, named, ordered and offered, and how device events refresh the
 * box that lists them. The sysfs tests build a temporary directory tree and read it back through
 * SysfsPortSource, while the list and box tests use a fixed ListedPorts. fillPortList is given no
 * source, so a test first installs one with SourceScope, and WMDeviceChange gets its items from
 * that same source. The device-change tests turn udev actions into Windows-style messages and
 * compare the calls that a recording box has collected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "operator/PortEventsUdev.h"
#include "operator/PortSourceSysfs.h"
#include "operator/uPortList.h"
#include "tests/support/PortDoubles.h"

namespace fs = std::filesystem;

namespace lumbra {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A throw-away sysfs layout: <root>/class/tty/<tty>/device -> a device directory whose
// driver link points into <root>/drivers.
class FakeSysfs {
public:
    // mkdtemp writes the final name over the X characters, so pattern has to be a writable array
    // and not a pointer to a literal. The class directory is made at once, so a tree without ttys
    // still has one to scan.
    FakeSysfs() {
        char pattern[] = "/tmp/lumbra-sysfs-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(classDir());
    }
    // remove_all deletes the symlinks themselves and does not follow them, so the order in which
    // links and their targets go does not matter.
    ~FakeSysfs() { fs::remove_all(root_); }

    fs::path classDir() const { return root_ / "class" / "tty"; }

    // An empty driver name leaves out the driver link but keeps the device, which is how ttyX0
    // comes to be listed as Serial0. Several ttys may share a driver, since create_directories
    // accepts an existing folder. Each tty name can be added only once, because creating the same
    // link again throws.
    void addTty(const std::string& tty, const std::string& driver) {
        const fs::path device = root_ / "devices" / tty;
        fs::create_directories(device);
        if (!driver.empty()) {
            fs::create_directories(root_ / "drivers" / driver);
            fs::create_directory_symlink(root_ / "drivers" / driver, device / "driver");
        }
        fs::create_directories(classDir() / tty);
        fs::create_directory_symlink(device, classDir() / tty / "device");
    }
    // Without a "device" entry the tty counts as virtual, and the port source is expected to skip
    // it.
    void addVirtualTty(const std::string& tty) { fs::create_directories(classDir() / tty); }
    // A tty on an interface of a USB device: the attributes go in the USB device's folder,
    // two levels above the tty's device, as on a real converter. An empty serial: none.
    void addUsbTty(const std::string& tty, const std::string& vendor, const std::string& product,
                   const std::string& serial) {
        // The folder carries the tty's name, so two converters in one tree keep separate ids.
        const fs::path usb = root_ / "devices" / ("usb-" + tty);
        const fs::path device = usb / "1-1:1.0" / tty;
        fs::create_directories(device);
        // The line end is written on purpose: the identity test expects "0403" without it, so the
        // reader has to strip it.
        std::ofstream(usb / "idVendor") << vendor << "\n";
        std::ofstream(usb / "idProduct") << product << "\n";
        if (!serial.empty())
            std::ofstream(usb / "serial") << serial << "\n";
        fs::create_directories(classDir() / tty);
        fs::create_directory_symlink(device, classDir() / tty / "device");
    }

private:
    fs::path root_;
};

// Installs a port source for one test.
class SourceScope {
public:
    // Only a pointer is handed over, so the source must be declared before the scope. Locals are
    // destroyed in reverse order, and the pointer is then reset while the source still exists.
    explicit SourceScope(PortSource& source) { setCurrentPortSource(&source); }
    ~SourceScope() { setCurrentPortSource(nullptr); }
};

// The list starts with an entry that no source delivers, so every comparison also shows that
// fillPortList replaces the old contents instead of appending to them.
std::vector<std::string> filledList() {
    std::vector<std::string> list{"stale"};
    fillPortList(list);
    return list;
}

std::vector<std::string> deviceNames(PortSource& source) {
    std::vector<std::string> names;
    for (const auto& entry : source.ports())
        names.push_back(entry.deviceName + "=" + entry.portName);
    return names;
}

} // namespace

// ftdi_sio devices are named VCP, other drivers keep their own name, and a tty without a driver
// becomes Serial. The number is counted per name and appended directly, so the second serial8250
// port reads serial82501. ttyUSB1 belongs to pl2303 and uses up no VCP number, which makes ttyUSB2
// VCP1.
TEST(SysfsPortSource, NamesDevicesByDriverAndSkipsTtysWithoutDevice) {
    FakeSysfs sysfs;
    sysfs.addTty("ttyUSB0", "ftdi_sio");
    sysfs.addTty("ttyUSB1", "pl2303");
    sysfs.addTty("ttyS0", "serial8250");
    sysfs.addTty("ttyS1", "serial8250");
    sysfs.addTty("ttyACM0", "cdc_acm");
    sysfs.addTty("ttyUSB2", "ftdi_sio");
    sysfs.addTty("ttyX0", "");
    sysfs.addVirtualTty("tty0");
    sysfs.addVirtualTty("console");

    SysfsPortSource source(sysfs.classDir());
    EXPECT_THAT(deviceNames(source),
                ElementsAre("\\Device\\cdc_acm0=ttyACM0", "\\Device\\serial82500=ttyS0", "\\Device\\serial82501=ttyS1",
                            "\\Device\\VCP0=ttyUSB0", "\\Device\\pl23030=ttyUSB1", "\\Device\\VCP1=ttyUSB2",
                            "\\Device\\Serial0=ttyX0"));

    SourceScope scope(source);
    // Only the VCP names pass the filter of fillPortList, so the pl2303 converter is in the source
    // but not in the list.
    EXPECT_THAT(filledList(), ElementsAre("ttyUSB0", "ttyUSB2"));
}

// The ttys are added in reverse, so neither creation order nor plain string order can pass by
// accident. String order would put ttyUSB10 before ttyUSB2 and make it VCP2 instead of VCP3.
TEST(SysfsPortSource, OrdersTtysNaturallyAndNumbersInThatOrder) {
    FakeSysfs sysfs;
    for (const char* tty : {"ttyUSB10", "ttyUSB2", "ttyUSB1", "ttyUSB0"})
        sysfs.addTty(tty, "ftdi_sio");
    SysfsPortSource source(sysfs.classDir());
    EXPECT_THAT(deviceNames(source), ElementsAre("\\Device\\VCP0=ttyUSB0", "\\Device\\VCP1=ttyUSB1",
                                                 "\\Device\\VCP2=ttyUSB2", "\\Device\\VCP3=ttyUSB10"));
}

TEST(SysfsPortSource, MissingClassDirectoryGivesEmptyList) {
    SysfsPortSource source("/nonexistent/lumbra/class/tty");
    SourceScope scope(source);
    EXPECT_THAT(source.ports(), IsEmpty());
    EXPECT_THAT(filledList(), IsEmpty());
}

// A missing serial file still gives an identity, only with an empty serial number. No identity at
// all comes back for ttyS0, which has no USB device above it, and for ttyUSB9, which does not
// exist.
TEST(SysfsUsbIdentity, FollowsTheDeviceChainUpToTheUsbDevice) {
    FakeSysfs sysfs;
    sysfs.addUsbTty("ttyUSB0", "0403", "6001", "FT7Q1X");
    sysfs.addUsbTty("ttyACM0", "2341", "0043", "");
    sysfs.addTty("ttyS0", "serial8250");

    const auto converter = usbIdentityOf(sysfs.classDir(), "ttyUSB0");
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->serialNumber, "FT7Q1X");
    EXPECT_EQ(converter->vendorId, "0403");
    EXPECT_EQ(converter->productId, "6001");
    const auto noSerial = usbIdentityOf(sysfs.classDir(), "ttyACM0");
    ASSERT_TRUE(noSerial);
    EXPECT_EQ(noSerial->serialNumber, "");
    EXPECT_EQ(noSerial->vendorId, "2341");
    EXPECT_FALSE(usbIdentityOf(sysfs.classDir(), "ttyS0"));
    EXPECT_FALSE(usbIdentityOf(sysfs.classDir(), "ttyUSB9"));
}

// A bare name is a device under /dev (as the serial port opens it), a path is taken as given.
TEST(SysfsPortPresent, TakesABareNameUnderDev) {
    // /dev/null stands in for a present port because it exists on any normal Linux system, with or
    // without serial hardware.
    const struct {
        const char* name;
        bool present;
    } cases[] = {
        {"null", true}, {"/dev/null", true}, {"lumbra-no-such-port", false}, {"/dev/lumbra-no-such-port", false}};
    for (const auto& c : cases)
        EXPECT_EQ(portPresent(c.name), c.present) << c.name;
}

// Equal digit runs do not end the comparison: "a10b2" and "a10b10" agree on 10 and are decided by
// 2 against 10. Runs of equal value but different length still get a fixed order, with "tty007"
// before "tty7" and not the reverse, so sorting stays definite.
TEST(NaturalOrder, ComparesDigitRunsByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"ttyUSB2", "ttyUSB10", true}, {"ttyUSB10", "ttyUSB2", false}, {"ttyACM9", "ttyUSB0", true},
        {"ttyS1", "ttyS1", false},     {"ttyS", "ttyS0", true},        {"tty007", "tty7", true},
        {"tty7", "tty007", false},     {"a10b2", "a10b10", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// The device name must begin with "\Device\VCP", in upper or lower case. "x\device\vcp2" has it
// only further in and "\Device\VC" is too short, so both drop out. COM9 stays ahead of COM4
// because the list is not sorted again.
TEST(FillPortList, KeepsVirtualComPortsInSourceOrder) {
    ListedPorts source{{"\\Device\\VCP1", "COM9"}, {"\\Device\\Serial0", "COM1"}, {"\\DEVICE\\VCP3", "COM4"},
                       {"\\Device\\VCP0", "COM7"}, {"x\\device\\vcp2", "COM5"},   {"\\Device\\VC", "COM6"}};
    SourceScope scope(source);
    EXPECT_THAT(filledList(), ElementsAre("COM9", "COM4", "COM7"));
}

TEST(DeviceChange, OnlyPortArrivalsAndRemovalsCount) {
    struct Case {
        uint32_t event;
        uint32_t deviceType;
        bool portChange;
    };
    const Case cases[] = {
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, true},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, true},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, false},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, false},
        {0x8001, DBT_DEVTYP_PORT, false}, // query remove
        {0x0007, DBT_DEVTYP_PORT, false}, // node change
    };
    for (const Case& c : cases) {
        DeviceChangeMessage msg;
        msg.event = c.event;
        msg.header.dbch_devicetype = c.deviceType;
        EXPECT_EQ(isPortChange(msg), c.portChange) << std::hex << c.event << " type " << c.deviceType;
    }
    EXPECT_TRUE(isPortChange(deviceChangeFromUdevAction("add")));
    EXPECT_TRUE(isPortChange(deviceChangeFromUdevAction("remove")));
    EXPECT_EQ(deviceChangeFromUdevAction("add").event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(deviceChangeFromUdevAction("remove").event, DBT_DEVICEREMOVECOMPLETE);
    // Any other action, the empty one included, has to map to a message that isPortChange rejects,
    // so that the box is left alone.
    for (const char* action : {"change", "bind", "unbind", "move", ""})
        EXPECT_FALSE(isPortChange(deviceChangeFromUdevAction(action))) << action;
}

namespace {

// Records what the device-change handling does to the box.
class RecordingBox : public PortBox {
public:
    // The defaults describe a usable box with a closed list. The recorded open and close calls do
    // not change the open flag, so it keeps the state the test set before the event.
    bool active = true;
    bool boxEnabled = true;
    bool open = false;
    std::vector<std::string> items;
    std::vector<std::string> calls;

    void setItems(const std::vector<std::string>& newItems) override {
        items = newItems;
        calls.push_back("setItems");
    }
    bool applicationActive() const override { return active; }
    bool enabled() const override { return boxEnabled; }
    bool dropDownOpen() const override { return open; }
    void closeDropDown() override { calls.push_back("close"); }
    void repaint() override { calls.push_back("repaint"); }
    void openDropDown() override { calls.push_back("open"); }
};

DeviceChangeMessage portArrival() {
    return deviceChangeFromUdevAction("add");
}

} // namespace

// The items are refilled in every case, so a box in the background or disabled by a run is up to
// date later. Only an active and enabled box is repainted and opened. A list that is already open
// is closed first, and the exact call order is part of the check.
TEST(WMDeviceChange, RefillsAndShowsTheDropDownOnlyWhenUsable) {
    ListedPorts source{{"\\Device\\VCP0", "ttyUSB0"}, {"\\Device\\VCP1", "ttyUSB1"}};
    SourceScope scope(source);
    struct Case {
        const char* name;
        bool active, enabled, open;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"active, closed", true, true, false, {"setItems", "repaint", "open"}},
        {"active, already open", true, true, true, {"setItems", "close", "repaint", "open"}},
        {"in the background", false, true, false, {"setItems"}},
        {"during a run", true, false, true, {"setItems"}},
    };
    for (const Case& c : cases) {
        RecordingBox box;
        box.active = c.active;
        box.boxEnabled = c.enabled;
        box.open = c.open;
        WMDeviceChange(box, portArrival());
        EXPECT_EQ(box.calls, c.calls) << c.name;
        EXPECT_THAT(box.items, ElementsAre("ttyUSB0", "ttyUSB1")) << c.name;
    }
}

TEST(WMDeviceChange, IgnoresChangesOfOtherDevices) {
    ListedPorts source{{"\\Device\\VCP0", "ttyUSB0"}};
    SourceScope scope(source);
    RecordingBox box;
    DeviceChangeMessage volume;
    volume.event = DBT_DEVICEARRIVAL;
    volume.header.dbch_devicetype = DBT_DEVTYP_VOLUME;
    WMDeviceChange(box, volume);
    WMDeviceChange(box, deviceChangeFromUdevAction("change"));
    EXPECT_THAT(box.calls, IsEmpty());
}

TEST(UdevPortEvents, ReceiveComesBackAtOnceWhenNothingIsPending) {
    UdevPortEvents events; // without a udev daemon there is no descriptor, and no failure
    EXPECT_FALSE(events.receive().has_value());
}

} // namespace lumbra
