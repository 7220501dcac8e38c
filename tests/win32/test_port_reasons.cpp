// Why a COM port could not be opened: the kinds of the Windows error codes with the hints
// the command line gives for them, the open of a port another handle holds and of one that
// does not exist, and the same seen through lumbra-update-cli.exe. The peer (pty_peer.py)
// links COM7 to a plain file, which the system opens with share modes as Windows does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/PortHint.h"
#include "link/SerialPortWin32.h"
#include "link/WideText.h"

namespace lumbra {

namespace {

constexpr const char* cSharedPort = "COM7";
constexpr const char* cMissingPort = "COM42";
constexpr const char* cInUseHint = "It is in use by another program; end that program and try again.";
constexpr const char* cMissingHint =
    "Is the logger plugged in? \"lumbra-update-cli list\" shows the serial ports present.";
constexpr const char* cNotSerialHint = "\"COM42\" is another kind of device, not a serial device; name a serial "
                                       "port such as COM3 (\"lumbra-update-cli list\" shows the serial ports present).";
constexpr const char* cRemovedHint = "The device reported an error: check the converter and its cable, then try again.";

// Holds a port the way another program does: opened for exclusive use.
class Holder {
public:
    explicit Holder(const char* port)
        : h_(CreateFileW(serialDevicePath(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr)) {}
    ~Holder() {
        if (held())
            CloseHandle(h_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

struct CodeCase {
    DWORD code;
    PortErrorKind kind;
    const char* hint;
};

} // namespace

// Codes as CreateFileW, ReadFile and WriteFile report them: a missing port, one that another
// program holds, a converter removed under an open handle.
TEST(Win32PortReasons, RecordedCodesGiveTheirKindTextAndHint) {
    const CodeCase cases[] = {
        {ERROR_FILE_NOT_FOUND, PortErrorKind::notFound, cMissingHint},
        {ERROR_PATH_NOT_FOUND, PortErrorKind::notFound, cMissingHint},
        {ERROR_ACCESS_DENIED, PortErrorKind::busy, cInUseHint},
        {ERROR_SHARING_VIOLATION, PortErrorKind::busy, cInUseHint},
        {ERROR_GEN_FAILURE, PortErrorKind::io, cRemovedHint},
        {ERROR_BAD_COMMAND, PortErrorKind::io, cRemovedHint},
        {ERROR_OPERATION_ABORTED, PortErrorKind::io, cRemovedHint},
        {ERROR_INVALID_FUNCTION, PortErrorKind::notSerial, cNotSerialHint},
        {ERROR_INVALID_HANDLE, PortErrorKind::notSerial, cNotSerialHint},
        {ERROR_INVALID_PARAMETER, PortErrorKind::other,
         "Check the port name and the converter (\"lumbra-update-cli list\" shows the serial ports present)."},
    };
    const PortFacts facts = inspectPort(cMissingPort);
    for (const CodeCase& c : cases) {
        const PortError error = win32PortError("CreateFileW", c.code);
        EXPECT_EQ(error.kind, c.kind) << c.code;
        EXPECT_EQ(error.code, static_cast<int>(c.code));
        EXPECT_FALSE(error.osText.empty() || error.osText.starts_with("error ")) << c.code << ": " << error.osText;
        EXPECT_FALSE(error.osText.ends_with("\n") || error.osText.ends_with(" ")) << error.osText;
        EXPECT_EQ(portHint(error, facts), c.hint) << c.code;
    }
}

TEST(Win32PortReasons, PortHeldByAnotherHandleIsInUse) {
    Win32SerialPort port(runningUnderWine());
    {
        Holder holder(cSharedPort);
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(port.open(cSharedPort, 9600), INVALID_HANDLE_VALUE);
        const PortError error = port.lastError();
        EXPECT_EQ(error.kind, PortErrorKind::busy) << portErrorReason(error);
        EXPECT_EQ(error.call, "CreateFileW");
        EXPECT_EQ(error.osText, win32PortError("", static_cast<DWORD>(error.code)).osText);
    }
    // Released, the plain file opens, and is no serial device.
    EXPECT_EQ(port.open(cSharedPort, 9600), INVALID_HANDLE_VALUE);
    EXPECT_EQ(port.lastError().kind, PortErrorKind::notSerial) << portErrorReason(port.lastError());
    EXPECT_EQ(port.lastError().call, "SetCommState");
}

TEST(Win32PortReasons, MissingPortIsNoSuchDevice) {
    Win32SerialPort port(runningUnderWine());
    for (const char* name : {cMissingPort, ""}) {
        EXPECT_EQ(port.open(name, 9600), INVALID_HANDLE_VALUE);
        EXPECT_EQ(port.lastError().kind, PortErrorKind::notFound) << name << ": " << portErrorReason(port.lastError());
        EXPECT_EQ(port.lastError().code, static_cast<int>(ERROR_FILE_NOT_FOUND)) << name;
    }
    EXPECT_FALSE(inspectPort(cMissingPort).exists);
}

namespace {

struct ProgramResult {
    DWORD status = 0xFFFFFFFF;
    std::string output; // its standard error
};

// Runs a program until it ends, its standard error into a pipe, its output discarded.
ProgramResult runProgram(const std::wstring& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ProgramResult result;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return result;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE discard =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = discard;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring command = commandLine;
    const bool started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    CloseHandle(discard);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            result.output.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return result;
}

// The updater's path from LUMBRA_CLI, given as the host's path (wine shows the host's root as Z:).
std::wstring updaterPath() {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"LUMBRA_CLI", path, MAX_PATH) == 0)
        return {};
    std::wstring windows = path[0] == L'/' ? L"Z:" + std::wstring(path) : std::wstring(path);
    for (wchar_t& c : windows)
        if (c == L'/')
            c = L'\\';
    return windows;
}

} // namespace

// The failure line, the reason with its hint on the next line, and the exit status 10, as on
// Linux; a usage error ends with 2.
TEST(Win32PortReasons, TheUpdaterNamesTheReasonAndWhatToDo) {
    const std::wstring updater = updaterPath();
    if (updater.empty())
        GTEST_SKIP() << "no updater named (LUMBRA_CLI)";
    Holder holder(cSharedPort);
    ASSERT_TRUE(holder.held());
    struct RunCase {
        const char* port;
        std::string reasonStart;
        const char* hint;
    };
    const RunCase runs[] = {
        {cSharedPort, "lumbra-update-cli: COM7: busy (CreateFileW: ", cInUseHint},
        {cMissingPort, "lumbra-update-cli: COM42: no such device (CreateFileW: ", cMissingHint},
    };
    for (const RunCase& run : runs) {
        const ProgramResult result = runProgram(L"\"" + updater + L"\" --yes --max-restarts 0 -p " + widen(run.port));
        EXPECT_EQ(result.status, 10u) << result.output;
        const std::string notice =
            "Notice: Aborted because serial port \"" + std::string(run.port) + "\" is not ready!";
        const size_t at = result.output.find(notice + "\r\n" + run.reasonStart);
        ASSERT_NE(at, std::string::npos) << result.output;
        const std::string rest = result.output.substr(at + notice.size() + 2);
        const std::string line = rest.substr(0, rest.find("\r\n"));
        EXPECT_TRUE(line.ends_with(std::string("). ") + run.hint)) << line;
    }
    const ProgramResult usage = runProgram(L"\"" + updater + L"\" --no-such-option");
    EXPECT_EQ(usage.status, 2u) << usage.output;
}

} // namespace lumbra
