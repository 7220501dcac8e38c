// Why a port could not be opened, as the real lumbra-update-cli tells it: the failure line,
// then one line with the system's reason and a hint, and the same in the JSON summary.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "base/JsonText.h"
#include "link/SerialPortPosix.h"
#include "tests/cli/E2eKit.h"
#include "tests/support/PtyPair.h"

namespace lumbra {

namespace {

constexpr uid_t cNobody = 65534;

std::string ownProgramName() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The line on stderr right after the failure notice; empty when there is none.
std::string lineAfterNotice(const std::string& err, const std::string& port) {
    const std::string notice = "Notice: Aborted because serial port \"" + port + "\" is not ready!\n";
    const size_t at = err.find(notice);
    if (at == std::string::npos)
        return {};
    const size_t start = at + notice.size();
    return err.substr(start, err.find('\n', start) - start);
}

// The ports each case opens: a missing path, a directory, a regular file, /dev/null, a
// pseudo-terminal this test holds open (exclusive and locked, like the updater), one it
// holds in exclusive mode only, one only root and the group dialout may open.
struct Ports {
    TempDir dir;
    PtyPair held;
    PtyPair exclusive;
    PtyPair guarded;
    PortHandle holding = INVALID_HANDLE_VALUE;
    PosixSerialPort port;

    Ports() {
        std::ofstream(dir.file("plain")) << "not a port";
        holding = port.open(held.slavePath(), 9600);
        chmod(held.slavePath().c_str(), 0666); // open to everybody, but held
        ioctl(exclusive.slave(), TIOCEXCL, nullptr);
        chmod(exclusive.slavePath().c_str(), 0666);
        chown(guarded.slavePath().c_str(), 0, 20); // root:dialout
        chmod(guarded.slavePath().c_str(), 0660);
    }
    ~Ports() { port.close(holding); }
};

struct ReasonCase {
    const char* name;
    std::function<std::string(Ports&)> port;
    bool asNobody;
    const char* kind; // as the JSON summary names it
    std::function<std::string(const std::string& port)> line;
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
    *os << c.name;
}

std::string listHint() {
    return "\"lumbra-update-cli list\" shows the serial ports present";
}

std::string notSerial(const std::string& port, const std::string& call, const std::string& osText,
                      const std::string& what) {
    return "lumbra-update-cli: " + port + ": not a serial device (" + call + ": " + osText + "). \"" + port + "\" is " +
           what + ", not a serial device; name a serial port such as ttyUSB0 (" + listHint() + ").";
}

const ReasonCase cCases[] = {
    {"MissingPath", [](Ports&) { return std::string("/dev/lumbra-no-such-port"); }, false, "notFound",
     [](const std::string& p) {
         return "lumbra-update-cli: " + p +
                ": no such device (open: No such file or directory). Is the logger plugged "
                "in? " +
                listHint() + ".";
     }},
    {"Directory", [](Ports& p) { return p.dir.file(""); }, false, "notSerial",
     [](const std::string& p) { return notSerial(p, "open", "Is a directory", "a directory"); }},
    {"RegularFile", [](Ports& p) { return p.dir.file("plain"); }, false, "notSerial",
     [](const std::string& p) { return notSerial(p, "isatty", "Inappropriate ioctl for device", "a regular file"); }},
    {"DevNull", [](Ports&) { return std::string("/dev/null"); }, false, "notSerial",
     [](const std::string& p) { return notSerial(p, "isatty", "Inappropriate ioctl for device", "the null device"); }},
    {"HeldByAnotherOpen", [](Ports& p) { return p.held.slavePath(); }, false, "busy",
     [](const std::string& p) {
         return "lumbra-update-cli: " + p + ": busy (flock: Resource temporarily unavailable). It is in use by " +
                ownProgramName() + " (pid " + std::to_string(getpid()) + "); end that program and try again.";
     }},
    // The holder's exclusive mode refuses the open itself, except to root; its open files are
    // hidden from another user, its lock is not.
    {"HeldAndLockedSeenByAnotherUser", [](Ports& p) { return p.held.slavePath(); }, true, "busy",
     [](const std::string& p) {
         return "lumbra-update-cli: " + p + ": busy (open: Device or resource busy). It is in use by " +
                ownProgramName() + " (pid " + std::to_string(getpid()) + "); end that program and try again.";
     }},
    {"HeldWhereTheHolderIsHidden", [](Ports& p) { return p.exclusive.slavePath(); }, true, "busy",
     [](const std::string& p) {
         return "lumbra-update-cli: " + p +
                ": busy (open: Device or resource busy). It is in use by another program; end that program and try "
                "again.";
     }},
    {"PermissionDenied", [](Ports& p) { return p.guarded.slavePath(); }, true, "accessDenied",
     [](const std::string& p) {
         return "lumbra-update-cli: " + p +
                ": permission denied (open: Permission denied). Its group is dialout: join it with \"sudo usermod -aG "
                "dialout nobody\", then log out and in again.";
     }},
};

class PortReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(PortReason, FollowsTheFailureLineAndFillsTheJsonSummary) {
    const ReasonCase& c = GetParam();
    if (c.asNobody && geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    Ports ports;
    ASSERT_NE(ports.holding, INVALID_HANDLE_VALUE);
    const std::string port = c.port(ports);
    TempDir config;
    ProgramLaunch launch;
    if (c.asNobody)
        launch.prefix = {"setpriv", "--reuid=" + std::to_string(cNobody), "--regid=" + std::to_string(cNobody),
                         "--clear-groups"};

    const UpdaterResult text = runCliProgram({"--yes", "--port", port}, config.file("none"), {}, launch);
    EXPECT_EQ(text.status, 10) << text.err;
    EXPECT_EQ(reportTexts(text.out).back(), "Aborted because serial port \"" + port + "\" is not ready!");
    EXPECT_EQ(lineAfterNotice(text.err, port), c.line(port)) << text.err;

    const UpdaterResult json = runCliProgram({"--yes", "--json", "--port", port}, config.file("none"), {}, launch);
    EXPECT_EQ(json.status, 10) << json.err;
    const std::string summary = json.out.substr(json.out.rfind("{\"type\":\"summary\""));
    EXPECT_NE(summary.find("\"portError\":{\"kind\":\"" + std::string(c.kind) + "\""), std::string::npos) << summary;
    const std::string line = c.line(port);
    const std::string hint = line.substr(line.find("). ") + 3); // the reason ends with the call and its text
    EXPECT_NE(summary.find("\"hint\":" + jsonText(hint)), std::string::npos) << hint << "\nin " << summary;
}

// A port's name that would control the terminal is shown escaped in the report line, the
// notice and the reason's line; the JSON summary's device path keeps it as given.
TEST(PortReasonLines, ShowAPortNameThatWouldControlTheTerminalEscaped) {
    const std::string port = "/dev/lumbra-no-such-\x1B[2J\xC2\x9B"
                             "1A\r";
    const std::string shown = "/dev/lumbra-no-such-\\x1B[2J\\x9B1A\\x0D";
    TempDir config;
    const UpdaterResult text = runCliProgram({"--yes", "--port", port}, config.file("none"));
    EXPECT_EQ(text.status, 10) << text.err;
    EXPECT_EQ(reportTexts(text.out).front(), "Start at serial port \"" + shown + "\"");
    EXPECT_EQ(reportTexts(text.out).back(), "Aborted because serial port \"" + shown + "\" is not ready!");
    EXPECT_EQ(lineAfterNotice(text.err, shown).rfind("lumbra-update-cli: " + shown + ": no such device (", 0), 0u)
        << text.err;
    for (const std::string& written : {text.out, text.err})
        EXPECT_EQ(written.find_first_of("\x1B\r"), std::string::npos) << written;

    const UpdaterResult json = runCliProgram({"--yes", "--json", "--port", port}, config.file("none"));
    const std::string summary = json.out.substr(json.out.rfind("{\"type\":\"summary\""));
    const auto parsed = parseJson(summary);
    ASSERT_TRUE(parsed) << summary;
    EXPECT_EQ(jsonString((*parsed)["portError"], "devicePath"), port) << summary;
}

INSTANTIATE_TEST_SUITE_P(Table, PortReason, ::testing::ValuesIn(cCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace

} // namespace lumbra
