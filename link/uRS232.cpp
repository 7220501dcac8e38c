/*
 * Passes both calls straight to the port object that currentSerialPort returns at that moment.
 */
#include "link/uRS232.h"

namespace lumbra {

PortHandle openComPort(const std::string& portName, int32_t baudRate) {
    return currentSerialPort().open(portName, baudRate);
}

bool closeComPort(PortHandle handle) {
    return currentSerialPort().close(handle);
}

} // namespace lumbra
