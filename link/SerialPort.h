// The serial-port seam: the platform operations the link performs on an open port.
// One implementation per platform (SerialPortPosix.cpp, SerialPortWin32.cpp) plus test doubles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Win32Names.h"

namespace lumbra {

// What made the last open of a port fail, in terms every platform can give.
enum class PortErrorKind { none, notFound, accessDenied, busy, notSerial, io, other };

struct PortError {
    PortErrorKind kind = PortErrorKind::none;
    std::string call;   // the failing system call ("open", "flock", "CreateFileW" ...)
    int code = 0;       // the system's error number (errno, GetLastError)
    std::string osText; // the system's text for code
};

// "permission denied", "busy" ...; empty for none.
const char* portErrorKindText(PortErrorKind kind);
// Stable name of the kind for machine-readable output: "accessDenied" ...
const char* portErrorKindName(PortErrorKind kind);
// "<kind text> (<call>: <os text>)", for example "busy (flock: Resource temporarily unavailable)".
std::string portErrorReason(const PortError& error);

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens name with the fixed line settings; INVALID_HANDLE_VALUE on any failure,
    // in which case nothing stays open and lastError() tells why.
    virtual PortHandle open(const std::string& name, int32_t baud) = 0;
    virtual bool close(PortHandle h) = 0;
    // Checks the port is still usable and clears line errors (ClearCommError).
    virtual bool clearError(PortHandle h) = 0;
    // Discards whatever waits to be read, such as a late answer to an earlier attempt
    // (PurgeComm). Bytes a write reported as written are never dropped.
    virtual bool purge(PortHandle h) = 0;
    // Writes up to n bytes within n ms; false when the call itself failed.
    virtual bool write(PortHandle h, const uint8_t* data, size_t n, size_t& written) = 0;
    // Reads until n bytes came or n + 200 ms passed; false when the call failed
    // (hang-up, I/O error). A time-out is success with got < n.
    virtual bool read(PortHandle h, uint8_t* data, size_t n, size_t& got) = 0;

    // Why the latest open failed; kind none after a successful one.
    PortError lastError() const;

protected:
    void setLastError(PortError error);

private:
    mutable std::mutex errorMutex_;
    PortError lastError_;
};

// The platform's real serial ports (defined in the platform's file).
SerialPort& defaultSerialPort();
// The port implementation the link uses; tests may install a double (nullptr restores).
SerialPort& currentSerialPort();
void setCurrentSerialPort(SerialPort* port);

} // namespace lumbra
