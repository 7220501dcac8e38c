// The serial port on POSIX systems: termios, a non-blocking descriptor and poll against
// deadlines. The handle is the file descriptor.
#pragma once
#include <termios.h>

#include <mutex>
#include <optional>
#include <set>

#include "link/SerialPort.h"

namespace lumbra {

// The device calls made while opening and closing, behind one interface so that a test
// can make a single step fail. Each returns what the system call returns (-1 and errno).
class TtyControl {
public:
    virtual ~TtyControl() = default;
    virtual int ioctl(int fd, unsigned long request, void* arg);
    virtual int flock(int fd, int operation);
    virtual int tcsetattr(int fd, const termios& settings);
};

// The control that makes the real system calls.
TtyControl& systemTtyControl();

class PosixSerialPort : public SerialPort {
public:
    explicit PosixSerialPort(TtyControl& control = systemTtyControl()) : control_(control) {}

    PortHandle open(const std::string& name, int32_t baud) override;
    bool close(PortHandle h) override;
    bool clearError(PortHandle h) override;
    bool purge(PortHandle h) override;
    bool write(PortHandle h, const uint8_t* data, size_t n, size_t& written) override;
    bool read(PortHandle h, uint8_t* data, size_t n, size_t& got) override;

    // Extra time a read waits beyond one millisecond per requested byte.
    static constexpr int cReadTimeoutConstantMs = 200;

private:
    // Records error as the last one, closes fd (if any) and gives the invalid handle.
    PortHandle fail(PortError error, int fd = -1);
    // Each gives the error of the step that failed, or nothing.
    std::optional<PortError> takeExclusive(int fd);
    void releaseExclusive(int fd);
    std::optional<PortError> applyLineSettings(int fd, int32_t baud);
    void requestLowLatency(int fd);
    // Clears the low-latency flag again where requestLowLatency set it.
    void restoreLowLatency(int fd);
    // Undoes what open did to the device, in reverse order.
    void releaseDevice(int fd);
    std::optional<PortError> modemLine(int fd, unsigned long request, int line, const char* call);

    TtyControl& control_;
    // The descriptors whose device got the low-latency flag from this port (one port object
    // serves every handle).
    std::mutex lowLatencyMutex_;
    std::set<int> lowLatencySet_;
};

// The error errno holds now, as the failure of call.
PortError systemError(const char* call);

// The device path for a port name: "/dev/<name>" unless the name holds a '/'.
std::string serialDevicePath(const std::string& name);

} // namespace lumbra
