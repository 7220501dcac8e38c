// The serial port on Windows: synchronous Win32 communications with the fixed control
// block, queue sizes and time-outs; the handle is the system's.
#pragma once
#include <string>

#include "link/SerialPort.h"

namespace lumbra {

class Win32SerialPort : public SerialPort {
public:
    // underWine: wine's pseudo-terminal ports have no modem lines and refuse to set them
    // (ERROR_NOT_SUPPORTED), which is then accepted, and a purge keeps the output queue;
    // on Windows every refusal is a failure and a purge clears both queues.
    explicit Win32SerialPort(bool underWine);

    PortHandle open(const std::string& name, int32_t baud) override;
    bool close(PortHandle h) override;
    bool clearError(PortHandle h) override;
    bool purge(PortHandle h) override;
    bool write(PortHandle h, const uint8_t* data, size_t n, size_t& written) override;
    bool read(PortHandle h, uint8_t* data, size_t n, size_t& got) override;

    // Why the last failed call failed: its name and the system's text ("CreateFileW: The
    // system cannot find the file specified."); empty while nothing failed.
    std::string lastFailure() const;

    static constexpr uint32_t cQueueSize = 1000;
    static constexpr uint32_t cReadTimeoutConstantMs = 200;

private:
    bool configure(PortHandle h, int32_t baud);
    bool modemLine(PortHandle h, uint32_t function);
    bool failed(const char* call);
    PortHandle openFailed(PortHandle h);

    bool underWine_;
    PortError lastFailure_;
};

// What a Windows error code means for a port: ERROR_FILE_NOT_FOUND no such port,
// ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION held by another program, the errors of a
// converter removed under an open handle an input/output error.
PortErrorKind portErrorKindOf(uint32_t code);
// The failure of call with the code, and the system's text for it in the user's language.
PortError win32PortError(const char* call, uint32_t code);

// The device path of a port name (UTF-8): "\\.\" in front, so that COM10 and above open too.
std::wstring serialDevicePath(const std::string& name);
// True inside wine (its ntdll exports wine_get_version).
bool runningUnderWine();

} // namespace lumbra
