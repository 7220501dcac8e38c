// The real POSIX serial port with a ledger of what it holds: which descriptors it marked
// for exclusive use (TIOCEXCL) and which it locked (flock). Closing a port that is still
// marked or locked is a problem, recorded for the soak to report: the simulator lifts a
// mark left behind as soon as the port closes, so only the port's own calls can show it.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "link/SerialPortPosix.h"

namespace lumbra {

class TtyLedger : public TtyControl {
public:
    int ioctl(int fd, unsigned long request, void* arg) override;
    int flock(int fd, int operation) override;
    // What fd still holds: empty, or the marks left on it.
    std::string heldBy(int fd);
    void forget(int fd);

private:
    std::mutex mutex_;
    std::map<int, bool> exclusive_;
    std::map<int, bool> locked_;
};

class CheckedSerialPort : public PosixSerialPort {
public:
    CheckedSerialPort() : PosixSerialPort(ledger_) {}
    bool close(PortHandle h) override;
    // The problems found since the last call.
    std::vector<std::string> takeProblems();

private:
    TtyLedger ledger_;
    std::mutex mutex_;
    std::vector<std::string> problems_;
};

} // namespace lumbra
