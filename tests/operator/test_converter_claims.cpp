// Converters plugged in without a port, found in a fake sysfs tree, and what the operator is
// told about them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "operator/ClaimedConverter.h"
#include "operator/ConverterClaimsLinux.h"
#include "operator/PortSourceSysfs.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace lumbra {

namespace {

// <root>/bus/usb/devices links every USB device and interface into <root>/devices, as the
// kernel does; an interface's driver links into <root>/drivers. <proc>/<pid>/comm name the
// processes.
class FakeUsb {
    // Declared ahead of root and proc because members are initialised in declaration order and
    // both of their initialisers call dir_.file().
    TempDir dir_;

public:
    fs::path root{dir_.file("sys")};
    fs::path proc{dir_.file("proc")};

    // driver: of the interface, empty for none; tty: a ttyUSB under the interface.
    void addDevice(const std::string& name, const std::string& vendor, const std::string& product,
                   const std::string& driver, bool tty) {
        // The real directories live under devices; the bus directory made below holds only links
        // to them. An interface is a subdirectory of its device, so "1-2" gets ".../1-2/1-2:1.0".
        const fs::path device = root / "devices" / "pci0" / "usb1" / name;
        const fs::path interface = device / (name + ":1.0");
        fs::create_directories(interface);
        std::ofstream(device / "idVendor") << vendor << '\n';
        std::ofstream(device / "idProduct") << product << '\n';
        std::ofstream(device / "serial") << "SN-" << name << '\n';
        std::ofstream(device / "product") << "FT232R USB UART\n";
        // Without a driver no link is made at all, which is how the tree shows an interface that
        // nothing serves.
        if (!driver.empty()) {
            fs::create_directories(root / "drivers" / driver);
            fs::create_directory_symlink(root / "drivers" / driver, interface / "driver");
        }
        if (tty)
            fs::create_directories(interface / "ttyUSB0" / "tty" / "ttyUSB0");
        const fs::path bus = root / "bus" / "usb" / "devices";
        fs::create_directories(bus);
        // Creating a link that already exists throws, so each device name can be added only once
        // per FakeUsb.
        fs::create_directory_symlink(device, bus / name);
        fs::create_directory_symlink(interface, bus / (name + ":1.0"));
    }
    void addProcess(int pid, const std::string& comm) {
        fs::create_directories(proc / std::to_string(pid));
        std::ofstream(proc / std::to_string(pid) / "comm") << comm << '\n';
    }
};

// Flattens each entry to one string, so that a single comparison checks the ids, the holder and
// the order of the list. An empty driver or program stays visible as "driver= program=". The
// serial number and product text are left out and need checks of their own.
std::vector<std::string> found(const std::vector<ClaimedConverter>& claimed) {
    std::vector<std::string> names;
    for (const ClaimedConverter& c : claimed)
        names.push_back(c.usbDevice + " " + c.vendorId + ":" + c.productId + " driver=" + c.driver +
                        " program=" + c.program);
    return names;
}

TEST(ConverterClaims, AConverterWhoseInterfaceHasNoTtyIsNamedWithItsHolder) {
    FakeUsb usb;
    usb.addDevice("1-1", "0403", "6001", "ftdi_sio", true);   // a port: not claimed
    usb.addDevice("1-2", "0403", "6001", "ftdi_sio", false);  // its tty on its way
    usb.addDevice("1-3", "2341", "0043", "usbfs", false);     // no converter
    usb.addDevice("1-10", "0403", "6015", "usbfs", false);    // claimed by a program
    usb.addDevice("1-4", "0403", "6001", "", false);          // let go: no driver at all
    usb.addDevice("1-5", "0403", "6001", "ftdi_elan", false); // another driver bound
    usb.addProcess(812, "sleep");
    // The name only begins with "brltty", so the first lookup must still report no program: the
    // whole name has to match.
    usb.addProcess(900, "brltty-ish");

    // The order is by port number, not by text or by creation: 1-10 was added before 1-4 and would
    // also sort before it as text, yet it comes last.
    const std::vector<std::string> withoutBrltty = {
        "1-4 0403:6001 driver= program=", "1-5 0403:6001 driver=ftdi_elan program=",
        "1-10 0403:6015 driver=usbfs program="};
    EXPECT_EQ(found(claimedConvertersUnder(usb.root, usb.proc)), withoutBrltty);

    // Added to the same tree between two lookups, so the second one has to read the processes
    // afresh.
    usb.addProcess(901, "brltty");
    const auto claimed = claimedConvertersUnder(usb.root, usb.proc);
    // Stops the test here on a wrong size, since the checks below index up to claimed[2], which is
    // 1-10; claimed[0] is 1-4, the one without a driver.
    ASSERT_EQ(claimed.size(), 3u);
    EXPECT_EQ(claimed[2].program, "brltty");
    EXPECT_EQ(claimed[2].serialNumber, "SN-1-10");
    EXPECT_EQ(claimed[2].product, "FT232R USB UART");
    EXPECT_EQ(claimed[0].program, "") << "brltty holds only what usbfs holds";
}

TEST(ConverterClaims, TheSysfsPortSourceLooksUnderItsOwnRoot) {
    FakeUsb usb;
    usb.addDevice("3-1", "0403", "6001", "usbfs", false);
    usb.addProcess(77, "brltty");
    // The source is given only the tty class directory, so it has to work out the USB tree from
    // that path. Neither class/tty nor dev exists in the fake tree, and the lookup must manage
    // without them.
    SysfsPortSource source(usb.root / "class" / "tty", usb.root / "dev", usb.proc);
    EXPECT_EQ(found(source.claimedConverters()), std::vector<std::string>{"3-1 0403:6001 driver=usbfs program=brltty"});
    // A missing tree gives an empty list, not an exception, even though the process directory is
    // there and has brltty in it.
    EXPECT_TRUE(claimedConvertersUnder("/nonexistent/lumbra", usb.proc).empty());
}

TEST(ConverterClaims, TheTextNamesTheConverterItsHolderAndTheFix) {
    ClaimedConverter c{.usbDevice = "1-1.4",
                       .vendorId = "0403",
                       .productId = "6001",
                       .serialNumber = "A10K3XQ",
                       .product = "FT232R USB UART",
                       .driver = "usbfs",
                       .program = "brltty"};
    EXPECT_EQ(claimedConverterText(c),
              "The converter 0403:6001 (serial A10K3XQ, \"FT232R USB UART\") on USB 1-1.4 is plugged in but has no "
              "serial port: brltty, the braille display service, has claimed it. Remove brltty with \"sudo apt "
              "remove brltty\", or keep it and stop it claiming converters with \"sudo systemctl mask "
              "brltty-udev.service\" (or by disabling its udev rule); then plug the converter in again.");
    // One row per kind of holder other than brltty; says is the part of the text that must appear,
    // starting at the ids.
    struct Case {
        std::string driver;
        std::string program;
        std::string serial;
        std::string product;
        std::string says;
    };
    // The rows also cover the optional details: a serial number alone, a product alone, and
    // neither, where the brackets vanish and "0403:6001" is followed directly by "on USB".
    const Case cases[] = {
        {"usbfs", "", "A1", "",
         "0403:6001 (serial A1) on USB 1-1.4 is plugged in but has no serial port: a program "
         "has claimed it through usbfs. End that program, then plug the converter in again."},
        {"ftdi_elan", "", "", "P",
         "0403:6001 (\"P\") on USB 1-1.4 is plugged in but has no serial port: the driver "
         "ftdi_elan has it instead of the serial driver ftdi_sio."},
        {"", "", "", "", "0403:6001 on USB 1-1.4 is plugged in but has no serial port: no driver serves it"},
    };
    for (const Case& k : cases) {
        // Only these four fields change from row to row; the USB path and the ids keep the values
        // set at the top, which the expected texts rely on.
        c.driver = k.driver;
        c.program = k.program;
        c.serialNumber = k.serial;
        c.product = k.product;
        const std::string text = claimedConverterText(c);
        EXPECT_NE(text.find(k.says), std::string::npos) << text;
        // With no program named, the advice about brltty must not appear, not even in the usbfs
        // row.
        EXPECT_EQ(text.find("brltty"), std::string::npos) << text;
    }
    EXPECT_EQ(claimedConvertersText({}), "");
    // Here c still holds the last row, the converter without a driver. Several texts are joined by
    // a single space, and an empty list gives an empty text.
    EXPECT_EQ(claimedConvertersText({c, c}), claimedConverterText(c) + " " + claimedConverterText(c));
}

// The ids looked for are the converters the packaged udev rule lets the user open.
TEST(ConverterClaims, TheConverterIdsAreThoseOfThePackagedRule) {
    std::ifstream rules(LUMBRA_SOURCE_DIR "/packaging/70-lumbra-update.rules");
    ASSERT_TRUE(rules) << "the packaged udev rule";
    // The raw string needs its own delimiter "re", because the pattern contains a bracket followed
    // by a quote, which would end a plain one. Only lower-case ids match, and only where the
    // product directly follows the vendor.
    const std::regex cIds(R"re(ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})")re");
    std::set<std::string> inRule;
    for (std::string line; std::getline(rules, line);)
        if (std::smatch m; std::regex_search(line, m, cIds))
            inRule.insert(m[1].str() + ":" + m[2].str());
    std::set<std::string> known;
    for (const UsbIds& ids : cConverterIds)
        known.insert(std::string(ids.vendorId) + ":" + std::string(ids.productId));
    // Guards the comparison below: if the pattern matched nothing, two empty sets would compare as
    // equal.
    EXPECT_FALSE(inRule.empty());
    // Equality works both ways: an id added to the code but not to the rule fails, and so does the
    // reverse.
    EXPECT_EQ(known, inRule);
    EXPECT_TRUE(isConverter("0403", "6015"));
    // Shares its vendor with the accepted 0403:6015, so the vendor alone must not be enough.
    EXPECT_FALSE(isConverter("0403", "6010"));
}

} // namespace

} // namespace lumbra
