#include "link/SerialPortPosix.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>
#include <utility>

namespace lumbra {

int TtyControl::ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
int TtyControl::flock(int fd, int operation) {
    return ::flock(fd, operation);
}
int TtyControl::tcsetattr(int fd, const termios& settings) {
    return ::tcsetattr(fd, TCSANOW, &settings);
}

// Both never destroyed: a detached worker may still close its port while the program exits.
TtyControl& systemTtyControl() {
    static auto* control = new TtyControl;
    return *control;
}

SerialPort& defaultSerialPort() {
    static auto* port = new PosixSerialPort;
    return *port;
}

std::string serialDevicePath(const std::string& name) {
    return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::pair<int32_t, speed_t> cBaudRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

int fdOf(PortHandle h) {
    return h > static_cast<PortHandle>(INT_MAX) ? -1 : static_cast<int>(h);
}

int msUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class Wait { ready, timedOut, failed };

PortErrorKind kindOf(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return PortErrorKind::notFound;
    case EACCES:
    case EPERM:
    case EROFS: return PortErrorKind::accessDenied;
    case EBUSY:
    case EWOULDBLOCK: return PortErrorKind::busy;
    case EISDIR:
    case ENOTTY: return PortErrorKind::notSerial;
    case EIO: return PortErrorKind::io;
    default: return PortErrorKind::other;
    }
}

// Waits until fd offers the wanted events or the deadline passes. A hang-up or device error
// without the wanted event is a failure; pending input is still delivered before a hang-up.
Wait waitFor(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, msUntil(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Wait::failed;
        if (r == 0)
            return Wait::timedOut;
        return (p.revents & events) ? Wait::ready : Wait::failed;
    }
}

} // namespace

PortError systemError(const char* call) {
    const int error = errno;
    return {kindOf(error), call, error, std::generic_category().message(error)};
}

PortHandle PosixSerialPort::open(const std::string& name, int32_t baud) {
    if (name.empty())
        return fail({PortErrorKind::notFound, "open", ENOENT, "empty port name"});
    // Non-blocking, so that a FIFO or a line without carrier cannot hang the open.
    const int fd = ::open(serialDevicePath(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(systemError("open"));
    if (!::isatty(fd))
        return fail(systemError("isatty"), fd);
    if (auto refused = takeExclusive(fd))
        return fail(std::move(*refused), fd);
    // The driver queue sizes (1000 bytes each way) have no termios counterpart; the kernel's
    // own buffers are larger, so there is nothing to set.
    auto refused = applyLineSettings(fd, baud);
    if (!refused)
        refused = modemLine(fd, TIOCMBIC, TIOCM_RTS, "ioctl(TIOCMBIC)");
    if (!refused)
        refused = modemLine(fd, TIOCMBIS, TIOCM_DTR, "ioctl(TIOCMBIS)");
    if (refused) {
        releaseDevice(fd);
        return fail(std::move(*refused), fd);
    }
    setLastError({});
    return static_cast<PortHandle>(fd);
}

PortHandle PosixSerialPort::fail(PortError error, int fd) {
    if (fd >= 0)
        ::close(fd);
    setLastError(std::move(error));
    return INVALID_HANDLE_VALUE;
}

// The flock keeps out cooperating programs even when TIOCEXCL does not (it does not bind
// root); taking it first means a port held by someone else is never touched.
std::optional<PortError> PosixSerialPort::takeExclusive(int fd) {
    if (control_.flock(fd, LOCK_EX | LOCK_NB) != 0)
        return systemError("flock");
    if (control_.ioctl(fd, TIOCEXCL, nullptr) != 0) {
        PortError error = systemError("ioctl(TIOCEXCL)");
        control_.flock(fd, LOCK_UN);
        return error;
    }
    return std::nullopt;
}

// TIOCEXCL belongs to the device, not the descriptor: it must be undone before closing or
// nobody but root could open the port again.
void PosixSerialPort::releaseExclusive(int fd) {
    control_.ioctl(fd, TIOCNXCL, nullptr);
    control_.flock(fd, LOCK_UN);
}

// Raw 8N1 built from nothing: no flow control, no translation, no echo, receiver on, modem
// status ignored. VMIN 1 makes a read of an empty queue EAGAIN and a read of 0 end of file.
std::optional<PortError> PosixSerialPort::applyLineSettings(int fd, int32_t baud) {
    speed_t speed = B0;
    for (const auto& [rate, code] : cBaudRates)
        if (rate == baud)
            speed = code;
    if (speed == B0)
        return PortError{PortErrorKind::other, "cfsetspeed", EINVAL, "unsupported line speed " + std::to_string(baud)};
    termios settings{};
    settings.c_cflag = CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
        return systemError("cfsetspeed");
    if (control_.tcsetattr(fd, settings) != 0)
        return systemError("tcsetattr");
    requestLowLatency(fd);
    return std::nullopt;
}

// Shorter delivery of received bytes on drivers that buffer them; a refusal changes nothing.
// The flag belongs to the device and outlives the descriptor: a device that had it already
// is left alone, one that gets it here is remembered for its close.
void PosixSerialPort::requestLowLatency(int fd) {
    serial_struct serial{};
    if (control_.ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (control_.ioctl(fd, TIOCSSERIAL, &serial) != 0)
        return;
    const std::lock_guard lock(lowLatencyMutex_);
    lowLatencySet_.insert(fd);
}

// Only the flag is cleared: whatever else was changed on the device since stays.
void PosixSerialPort::restoreLowLatency(int fd) {
    {
        const std::lock_guard lock(lowLatencyMutex_);
        if (lowLatencySet_.erase(fd) == 0)
            return;
    }
    serial_struct serial{};
    if (control_.ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return;
    serial.flags &= ~ASYNC_LOW_LATENCY;
    control_.ioctl(fd, TIOCSSERIAL, &serial);
}

void PosixSerialPort::releaseDevice(int fd) {
    restoreLowLatency(fd);
    releaseExclusive(fd);
}

// Sets or clears a modem line. Devices without modem lines (pseudo-terminals) refuse with
// ENOTTY or EINVAL, which is accepted.
std::optional<PortError> PosixSerialPort::modemLine(int fd, unsigned long request, int line, const char* call) {
    int bits = line;
    if (control_.ioctl(fd, request, &bits) == 0 || errno == ENOTTY || errno == EINVAL)
        return std::nullopt;
    return systemError(call);
}

bool PosixSerialPort::close(PortHandle h) {
    const int fd = fdOf(h);
    if (fd < 0)
        return false;
    releaseDevice(fd);
    return ::close(fd) == 0;
}

// Fails once the device is gone (unplugged converter, hung-up terminal).
bool PosixSerialPort::clearError(PortHandle h) {
    termios settings{};
    const int fd = fdOf(h);
    return fd >= 0 && ::tcgetattr(fd, &settings) == 0;
}

// Discards stale input only. Unlike a synchronous Windows write, a write here returns once
// the bytes are queued; flushing the output queue could drop a frame still on its way.
bool PosixSerialPort::purge(PortHandle h) {
    const int fd = fdOf(h);
    return fd >= 0 && ::tcflush(fd, TCIFLUSH) == 0;
}

bool PosixSerialPort::write(PortHandle h, const uint8_t* data, size_t n, size_t& written) {
    written = 0;
    const int fd = fdOf(h);
    if (fd < 0)
        return false;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(n);
    while (written < n) {
        const ssize_t r = ::write(fd, data + written, n - written);
        if (r > 0) {
            written += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const Wait w = waitFor(fd, POLLOUT, deadline);
        if (w != Wait::ready)
            return w == Wait::timedOut;
    }
    return true;
}

bool PosixSerialPort::read(PortHandle h, uint8_t* data, size_t n, size_t& got) {
    got = 0;
    const int fd = fdOf(h);
    if (fd < 0)
        return false;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(n + cReadTimeoutConstantMs);
    while (got < n) {
        const Wait w = waitFor(fd, POLLIN, deadline);
        if (w != Wait::ready)
            return w == Wait::timedOut;
        const ssize_t r = ::read(fd, data + got, n - got);
        if (r > 0)
            got += static_cast<size_t>(r);
        else if (r == 0)
            return false; // end of file: the other side hung up
        else if (errno != EAGAIN && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace lumbra
