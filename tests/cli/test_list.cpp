// The port list: every serial port from a fake sysfs tree with what is known of it, a
// converter without a port explained beside it and in the hint of a missing port, and a
// run of the real program on this machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/JsonText.h"
#include "base/OutsideText.h"
#include "cli/CliCommands.h"
#include "cli/PortFacts.h"
#include "cli/PortHint.h"
#include "operator/PortSourceSysfs.h"
#include "tests/cli/E2eKit.h"
#include "tests/support/PortDoubles.h"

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

struct Listed {
    std::string out;
    std::string err;
};

Listed listedWithNotes(bool json) {
    CliOptions options;
    options.command = CliCommand::list;
    options.json = json;
    std::ostringstream out, err;
    EXPECT_EQ(runList(options, out, err), 0);
    return {out.str(), err.str()};
}

std::string listed(bool json) {
    const Listed list = listedWithNotes(json);
    EXPECT_EQ(list.err, "");
    return list.out;
}

ClaimedConverter claimedByBrltty(const std::string& product = "FT232R USB UART") {
    return {.usbDevice = "1-1.4",
            .vendorId = "0403",
            .productId = "6001",
            .serialNumber = "A10K3XQ",
            .product = product,
            .driver = "usbfs",
            .program = "brltty"};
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
              "-  " + acm0 + "  driver=cdc_acm  usb=2341:0043  serial=-  product=-  access=no  in-use=no  latency=-\n" +
                  "-  " + s0 + "  driver=serial8250  usb=-  serial=-  product=-  access=yes  in-use=no  latency=-\n" +
                  "ttyUSB0  " + usb0 +
                  "  driver=ftdi_sio  usb=0403:6001  serial=A10K3XQ  product=\"FT232R USB UART\"  access=yes  "
                  "in-use=yes, sleep (pid " +
                  std::to_string(holder.pid()) + ")  latency=-\n");

    const std::string json = listed(true);
    EXPECT_NE(json.find("{\"type\":\"port\",\"windowName\":\"ttyUSB0\",\"devicePath\":\"" + usb0 +
                        "\",\"driver\":\"ftdi_sio\",\"vendorId\":\"0403\",\"productId\":\"6001\",\"serialNumber\":"
                        "\"A10K3XQ\",\"product\":\"FT232R USB UART\",\"mayOpen\":true,\"inUse\":true,\"holder\":"
                        "\"sleep\",\"latencyTimerMs\":null}\n"),
              std::string::npos)
        << json;
    EXPECT_NE(
        json.find("{\"type\":\"port\",\"windowName\":null,\"devicePath\":\"" + acm0 +
                  "\",\"driver\":\"cdc_acm\",\"vendorId\":\"2341\",\"productId\":\"0043\",\"serialNumber\":null,"
                  "\"product\":null,\"mayOpen\":false,\"inUse\":false,\"holder\":null,\"latencyTimerMs\":null}\n"),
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

// A converter whose port another program took is no port: the list's lines stay ports only
// (text and JSON), and a note on stderr names the converter, its holder and the fix, its
// descriptors shown escaped.
TEST(List, AConverterWithoutAPortIsExplainedBesideTheList) {
    ListedPorts source{{"\\Device\\VCP0", "ttyUSB0"}};
    source.claimed = {claimedByBrltty("FT232R\x1B[2J")};
    SourceScope scope(source);
    const std::string note = "lumbra-update-cli: " + shownText(claimedConverterText(source.claimed[0])) + "\n";
    EXPECT_NE(note.find("brltty, the braille display service, has claimed it"), std::string::npos);
    EXPECT_NE(note.find("\"FT232R\\x1B[2J\")"), std::string::npos) << note;
    for (const bool json : {false, true}) {
        const Listed list = listedWithNotes(json);
        EXPECT_EQ(list.err, note);
        EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1) << list.out;
        EXPECT_EQ(list.out.find("brltty"), std::string::npos) << list.out;
    }
    source.claimed.clear();
    EXPECT_EQ(listedWithNotes(false).err, "");
}

// The converter's latency timer closes each port's line and object where the source knows
// it; a port without one keeps the dash and null.
TEST(List, TheLatencyTimerEndsEachPortWhereKnown) {
    ListedPorts source{{"\\Device\\VCP0", "COM5"}, {"\\Device\\VCP1", "COM6"}};
    source.latencyTimers = {{"COM5", 16}};
    SourceScope scope(source);
    EXPECT_EQ(listed(false),
              "COM5  /dev/COM5  driver=-  usb=-  serial=-  product=-  access=no  in-use=no  latency=16ms\n"
              "COM6  /dev/COM6  driver=-  usb=-  serial=-  product=-  access=no  in-use=no  latency=-\n");
    std::istringstream objects(listed(true));
    std::vector<std::optional<int64_t>> timers;
    for (std::string object; std::getline(objects, object);) {
        const auto json = parseJson(object);
        ASSERT_TRUE(json) << object;
        ASSERT_TRUE(json->contains("latencyTimerMs")) << object;
        const Json& timer = (*json)["latencyTimerMs"];
        timers.push_back(timer.is_null() ? std::nullopt : std::optional<int64_t>(timer.get<int64_t>()));
    }
    EXPECT_EQ(timers, (std::vector<std::optional<int64_t>>{16, std::nullopt}));
}

// A port that is not there while a converter without a port is plugged in: the hint of
// update and info says why, in the line and in the JSON summary; a port that is there, or
// no such converter, keeps its own hint.
TEST(PortHint, AMissingPortNamesTheConverterAnotherProgramTook) {
    ListedPorts source;
    SourceScope scope(source);
    const PortError missing{PortErrorKind::notFound, "open", ENOENT, "No such file or directory"};
    const std::string plainHint =
        "Is the logger plugged in? \"lumbra-update-cli list\" shows the serial ports present.";
    EXPECT_EQ(portHint(missing, inspectPort("/dev/lumbra-no-such-port")), plainHint);

    source.claimed = {claimedByBrltty()};
    const PortFacts facts = inspectPort("/dev/lumbra-no-such-port");
    ASSERT_EQ(facts.claimed.size(), 1u);
    const std::string told = claimedConverterText(source.claimed[0]);
    EXPECT_EQ(portHint(missing, facts), told);
    EXPECT_EQ(portFailureLine("ttyUSB0", missing, facts),
              "lumbra-update-cli: ttyUSB0: no such device (open: No such file or directory). " + told);
    EXPECT_EQ(portErrorFields(missing, facts).hint, told);
    EXPECT_TRUE(inspectPort("/dev/null").claimed.empty()) << "a port that is there is not looked past";
}

TEST(List, RealMachine) {
    TempDir config;
    const UpdaterResult text = runCliProgram({"list"}, config.file("none"));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(text.err.empty()) << text.err;
    static const std::regex cLine(
        R"(^\S+  /dev/\S+  driver=\S+  usb=(-|[0-9a-f]{4}:[0-9a-f]{4})  serial=.*  product=.*  access=(yes|no)  in-use=(no|unknown|yes, .*)  latency=(-|[0-9]+ms)$)");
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
