/*
 * Watches the terminal calls of the POSIX serial port and finds marks left on at a close. The port
 * makes its ioctl and flock calls through the ledger, which passes them on and notes by descriptor
 * what took effect; close then asks the ledger and keeps a problem text until takeProblems fetches
 * it.
 */
#include "tests/soak/CheckedSerialPort.h"

#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

namespace lumbra {

int TtyLedger::ioctl(int fd, unsigned long request, void* arg) {
    const int result = TtyControl::ioctl(fd, request, arg);
    // A hung-up terminal refuses every request with EIO; it is gone for good, with its mark.
    const bool released = request == TIOCNXCL && (result == 0 || errno == EIO);
    if ((request == TIOCEXCL && result == 0) || released) {
        std::lock_guard lock(mutex_);
        exclusive_[fd] = !released;
    }
    return result;
}

int TtyLedger::flock(int fd, int operation) {
    const int result = TtyControl::flock(fd, operation);
    if (result == 0) {
        std::lock_guard lock(mutex_);
        // LOCK_EX may come with LOCK_NB, so the bit is tested and not the whole value.
        locked_[fd] = (operation & LOCK_EX) != 0;
    }
    return result;
}

std::string TtyLedger::heldBy(int fd) {
    std::lock_guard lock(mutex_);
    std::string held;
    if (exclusive_[fd])
        held += "exclusive use";
    if (locked_[fd])
        held += held.empty() ? "lock" : " and lock";
    return held;
}

void TtyLedger::forget(int fd) {
    std::lock_guard lock(mutex_);
    exclusive_.erase(fd);
    locked_.erase(fd);
}

bool CheckedSerialPort::close(PortHandle h) {
    const bool closed = PosixSerialPort::close(h);
    const int fd = static_cast<int>(h);
    if (const std::string held = ledger_.heldBy(fd); !held.empty()) {
        std::lock_guard lock(mutex_);
        problems_.push_back("the port was closed with its " + held + " still on");
    }
    // The system hands out descriptor numbers again, so an entry left here would be blamed on the
    // next port.
    ledger_.forget(fd);
    return closed;
}

std::vector<std::string> CheckedSerialPort::takeProblems() {
    std::lock_guard lock(mutex_);
    return std::exchange(problems_, {});
}

} // namespace lumbra
