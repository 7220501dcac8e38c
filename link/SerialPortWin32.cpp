#include "link/SerialPortWin32.h"

#include <climits>

#include "link/WideText.h"

namespace lumbra {

namespace {

constexpr char cDevicePrefix[] = "\\\\.\\";

struct KindOfCode {
    DWORD code;
    PortErrorKind kind;
};

// clang-format off
constexpr KindOfCode cKindsOfCodes[] = {
    {ERROR_FILE_NOT_FOUND,       PortErrorKind::notFound},
    {ERROR_PATH_NOT_FOUND,       PortErrorKind::notFound},
    {ERROR_INVALID_NAME,         PortErrorKind::notFound},
    {ERROR_DEV_NOT_EXIST,        PortErrorKind::notFound},
    {ERROR_ACCESS_DENIED,        PortErrorKind::busy},  // what a port held by another program gives
    {ERROR_SHARING_VIOLATION,    PortErrorKind::busy},
    {ERROR_BUSY,                 PortErrorKind::busy},
    {ERROR_GEN_FAILURE,          PortErrorKind::io},    // the converter was removed under the handle
    {ERROR_BAD_COMMAND,          PortErrorKind::io},
    {ERROR_OPERATION_ABORTED,    PortErrorKind::io},
    {ERROR_DEVICE_NOT_CONNECTED, PortErrorKind::io},
    {ERROR_INVALID_FUNCTION,     PortErrorKind::notSerial}, // a device without the serial calls (NUL)
    {ERROR_INVALID_HANDLE,       PortErrorKind::notSerial}, // what wine says then
    {ERROR_NOT_SUPPORTED,        PortErrorKind::notSerial},
};
// clang-format on

// The block built from nothing: only fBinary set (DTR and RTS control disabled, no flow
// control, no parity check, no replacement), 8N1, the unused characters all spaces.
DCB controlBlock(int32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.fBinary = 1;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x20;
    dcb.XoffChar = 0x20;
    dcb.ErrorChar = 0x20;
    dcb.EofChar = 0x20;
    dcb.EvtChar = 0x20;
    return dcb;
}

// A read of n bytes ends after n + 200 ms at the latest, a write of n bytes after n ms.
constexpr COMMTIMEOUTS cTimeouts{0, 1, Win32SerialPort::cReadTimeoutConstantMs, 1, 0};

DWORD chunk(size_t n) {
    return n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
}

} // namespace

static_assert(sizeof(DCB) == 28, "the control block is 28 bytes long");

SerialPort& defaultSerialPort() {
    // Never destroyed: a detached worker may still close its port while the program exits.
    static auto* port = new Win32SerialPort(runningUnderWine());
    return *port;
}

bool runningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring serialDevicePath(const std::string& name) {
    return widen(cDevicePrefix + name);
}

PortErrorKind portErrorKindOf(uint32_t code) {
    for (const KindOfCode& row : cKindsOfCodes)
        if (row.code == code)
            return row.kind;
    return PortErrorKind::other;
}

PortError win32PortError(const char* call, uint32_t code) {
    return {portErrorKindOf(code), call, static_cast<int>(code), systemMessage(code)};
}

Win32SerialPort::Win32SerialPort(bool underWine) : underWine_(underWine) {}

std::string Win32SerialPort::lastFailure() const {
    return lastFailure_.call.empty() ? std::string() : lastFailure_.call + ": " + lastFailure_.osText;
}

bool Win32SerialPort::failed(const char* call) {
    lastFailure_ = win32PortError(call, GetLastError());
    return false;
}

// Closes what was opened and tells why the open failed.
PortHandle Win32SerialPort::openFailed(PortHandle h) {
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    setLastError(lastFailure_);
    return INVALID_HANDLE_VALUE;
}

PortHandle Win32SerialPort::open(const std::string& name, int32_t baud) {
    lastFailure_ = {};
    if (name.empty()) {
        lastFailure_ = {PortErrorKind::notFound, "CreateFileW", ERROR_FILE_NOT_FOUND, "empty port name"};
        return openFailed(INVALID_HANDLE_VALUE);
    }
    const HANDLE h = CreateFileW(serialDevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failed("CreateFileW");
        return openFailed(h);
    }
    if (!configure(h, baud))
        return openFailed(h);
    setLastError({});
    return h;
}

// Each step only after the one before succeeded; DTR is raised last.
bool Win32SerialPort::configure(PortHandle h, int32_t baud) {
    if (baud <= 0) {
        lastFailure_ = {PortErrorKind::other, "SetCommState", ERROR_INVALID_PARAMETER,
                        "unsupported line speed " + std::to_string(baud)};
        return false;
    }
    DCB dcb = controlBlock(baud);
    if (!SetCommState(h, &dcb))
        return failed("SetCommState");
    if (!SetupComm(h, cQueueSize, cQueueSize))
        return failed("SetupComm");
    COMMTIMEOUTS timeouts = cTimeouts;
    if (!SetCommTimeouts(h, &timeouts))
        return failed("SetCommTimeouts");
    return modemLine(h, CLRRTS) && modemLine(h, SETDTR);
}

bool Win32SerialPort::modemLine(PortHandle h, uint32_t function) {
    if (EscapeCommFunction(h, function))
        return true;
    if (underWine_ && GetLastError() == ERROR_NOT_SUPPORTED)
        return true;
    return failed("EscapeCommFunction");
}

bool Win32SerialPort::close(PortHandle h) {
    return CloseHandle(h) ? true : failed("CloseHandle");
}

bool Win32SerialPort::clearError(PortHandle h) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(h, &errors, &status) ? true : failed("ClearCommError");
}

// A synchronous write has completed when it returns, so the output queue holds nothing
// that was reported written. Wine's pseudo-terminal ports do keep written bytes there until
// the peer reads them, and a frame purged that way never arrives (an entry into the
// bootloader lost, the run aborted); under wine only the input is purged.
bool Win32SerialPort::purge(PortHandle h) {
    const DWORD queues = underWine_ ? PURGE_RXCLEAR : PURGE_TXCLEAR | PURGE_RXCLEAR;
    return PurgeComm(h, queues) ? true : failed("PurgeComm");
}

bool Win32SerialPort::write(PortHandle h, const uint8_t* data, size_t n, size_t& written) {
    DWORD count = 0;
    const BOOL ok = WriteFile(h, data, chunk(n), &count, nullptr);
    written = count;
    return ok ? true : failed("WriteFile");
}

bool Win32SerialPort::read(PortHandle h, uint8_t* data, size_t n, size_t& got) {
    DWORD count = 0;
    const BOOL ok = ReadFile(h, data, chunk(n), &count, nullptr);
    got = count;
    return ok ? true : failed("ReadFile");
}

} // namespace lumbra
