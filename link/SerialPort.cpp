#include "link/SerialPort.h"

#include <atomic>

namespace {
std::atomic<SerialPort*> gInstalledPort{nullptr};
} // namespace

SerialPort& currentSerialPort() {
    SerialPort* port = gInstalledPort.load(std::memory_order_acquire);
    return port ? *port : defaultSerialPort();
}

void setCurrentSerialPort(SerialPort* port) {
    gInstalledPort.store(port, std::memory_order_release);
}
