// The port list: every serial port from a fake sysfs tree with what is known of it, and a
// run of the real program on this machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/JsonText.h"
#include "cli/CliCommands.h"
#include "operator/PortSourceSysfs.h"
#include "tests/cli/E2eKit.h"

namespace fs = std::filesystem;

extern char** environ;

namespace lumbra {

namespace {

// <root>/class/tty/<tty>/device links into <root>/devices/<usb device>/<interface>/<tty>;
// device files live in <root>/dev.
class FakeSystem {
    TempDir dir_;

public:
    fs::path root{dir_.file("sys")};
    fs::path classDir = root / "class" / "tty";
    fs::path devDir = root / "dev";

    FakeSystem() { fs::create_directories(devDir); }

    // usb: {vendor, product, serial, product string}, all empty for a port not on USB.
    void addTty(const std::string& tty, const std::string& driver, const std::vector<std::string>& usb,
                const std::string& type = "") {
        fs::path device = root / "devices" / "platform" / tty;
        if (!usb.empty()) {
            const fs::path usbDevice = root / "devices" / "pci0" / "usb1" / ("1-" + tty);
            const char* names[] = {"idVendor", "idProduct", "serial", "product"};
            fs::create_directories(usbDevice);
            for (size_t i = 0; i < usb.size(); ++i)
                if (!usb[i].empty())
                    std::ofstream(usbDevice / names[i]) << usb[i] << '\n';
            device = usbDevice / "1-1:1.0" / tty;
        }
        fs::create_directories(device);
        fs::create_directories(root / "drivers" / driver);
        fs::create_directory_symlink(root / "drivers" / driver, device / "driver");
        fs::create_directories(classDir / tty);
        fs::create_directory_symlink(device, classDir / tty / "device");
        if (!type.empty())
            std::ofstream(classDir / tty / "type") << type << '\n';
    }
    std::string addDeviceFile(const std::string& tty) {
        std::ofstream(devDir / tty) << "";
        return (devDir / tty).string();
    }
};

// Another process that keeps a file open for as long as the object lives.
class Holder {
public:
    explicit Holder(const std::string& path) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY, 0);
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
        if (posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Holder() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Waits until the holder has the file open (its exec may still be under way).
bool holding(pid_t pid, const std::string& path) {
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ec) == path)
            return true;
        usleep(10'000);
    }
    return false;
}

class SourceScope {
public:
    explicit SourceScope(PortSource& source) { setCurrentPortSource(&source); }
    ~SourceScope() { setCurrentPortSource(nullptr); }
};

std::string listed(bool json) {
    CliOptions options;
    options.command = CliCommand::list;
    options.json = json;
    std::ostringstream out;
    EXPECT_EQ(runList(options, out), 0);
    return out.str();
}

TEST(List, EveryPortWithItsUsbIdsDriverAccessAndHolder) {
    FakeSystem sys;
    sys.addTty("ttyUSB0", "ftdi_sio", {"0403", "6001", "A10K3XQ", "FT232R USB UART"});
    sys.addTty("ttyACM0", "cdc_acm", {"2341", "0043", "", ""});
    sys.addTty("ttyS0", "serial8250", {}, "4");
    sys.addTty("ttyS1", "serial8250", {}, "0"); // no UART behind it
    const std::string usb0 = sys.addDeviceFile("ttyUSB0");
    const std::string s0 = sys.addDeviceFile("ttyS0");
    const Holder holder(usb0);
    ASSERT_TRUE(holding(holder.pid(), usb0));
    SysfsPortSource source(sys.classDir, sys.devDir);
    SourceScope scope(source);
    const std::string acm0 = (sys.devDir / "ttyACM0").string(); // no device file: nobody may open it

    EXPECT_EQ(listed(false),
              "-  " + acm0 + "  driver=cdc_acm  usb=2341:0043  serial=-  product=-  access=no  in-use=no\n" + "-  " +
                  s0 + "  driver=serial8250  usb=-  serial=-  product=-  access=yes  in-use=no\n" + "ttyUSB0  " + usb0 +
                  "  driver=ftdi_sio  usb=0403:6001  serial=A10K3XQ  product=\"FT232R USB UART\"  access=yes  "
                  "in-use=yes, sleep (pid " +
                  std::to_string(holder.pid()) + ")\n");

    const std::string json = listed(true);
    EXPECT_NE(json.find("{\"type\":\"port\",\"windowName\":\"ttyUSB0\",\"devicePath\":\"" + usb0 +
                        "\",\"driver\":\"ftdi_sio\",\"vendorId\":\"0403\",\"productId\":\"6001\",\"serialNumber\":"
                        "\"A10K3XQ\",\"product\":\"FT232R USB UART\",\"mayOpen\":true,\"inUse\":true,\"holder\":"
                        "\"sleep\"}\n"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"type\":\"port\",\"windowName\":null,\"devicePath\":\"" + acm0 +
                        "\",\"driver\":\"cdc_acm\",\"vendorId\":\"2341\",\"productId\":\"0043\",\"serialNumber\":null,"
                        "\"product\":null,\"mayOpen\":false,\"inUse\":false,\"holder\":null}\n"),
              std::string::npos)
        << json;
}

// A converter's descriptors are the converter's to choose: in the table they are shown
// escaped, so that none moves the cursor, clears the screen or rewrites the line; the JSON
// lines keep them as they are (JSON escapes on its own).
TEST(List, DescriptorsThatWouldControlTheTerminalAreShownEscaped) {
    FakeSystem sys;
    const std::string serial = "A1\x1B[2J\xC2\x9B"
                               "1A\x7F";
    const std::string product = "FT232R\x1B]0;owned\x07\rOK";
    sys.addTty("ttyUSB0", "ftdi_sio", {"0403", "6001", serial, product});
    SysfsPortSource source(sys.classDir, sys.devDir);
    SourceScope scope(source);

    const std::string table = listed(false);
    EXPECT_NE(table.find("  serial=A1\\x1B[2J\\x9B1A\\x7F  product=\"FT232R\\x1B]0;owned\\x07\\x0DOK\"  "),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find_first_of("\x07\x1B\x7F\r"), std::string::npos) << table;
    const auto json = parseJson(listed(true));
    ASSERT_TRUE(json);
    EXPECT_EQ(jsonString(*json, "serialNumber"), serial);
    EXPECT_EQ(jsonString(*json, "product"), product);
}

TEST(List, RealMachine) {
    TempDir config;
    const UpdaterResult text = runCliProgram({"list"}, config.file("none"));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(text.err.empty()) << text.err;
    static const std::regex cLine(
        R"(^\S+  /dev/\S+  driver=\S+  usb=(-|[0-9a-f]{4}:[0-9a-f]{4})  serial=.*  product=.*  access=(yes|no)  in-use=(no|unknown|yes, .*)$)");
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_match(line, cLine)) << line;

    const UpdaterResult json = runCliProgram({"list", "--json"}, config.file("none"));
    EXPECT_EQ(json.status, 0) << json.err;
    std::istringstream objects(json.out);
    for (std::string object; std::getline(objects, object);)
        EXPECT_EQ(object.rfind("{\"type\":\"port\",", 0), 0u) << object;
}

} // namespace

} // namespace lumbra
