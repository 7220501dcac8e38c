// The serial-port seam: the platform operations the link performs on an open port.
// One implementation per platform (SerialPortPosix.cpp, SerialPortWin32.cpp) plus test doubles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Win32Names.h"

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens name with the fixed line settings; INVALID_HANDLE_VALUE on any failure,
    // in which case nothing stays open.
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
};

// The platform's real serial ports (defined in the platform's file).
SerialPort& defaultSerialPort();
// The port implementation the link uses; tests may install a double (nullptr restores).
SerialPort& currentSerialPort();
void setCurrentSerialPort(SerialPort* port);
