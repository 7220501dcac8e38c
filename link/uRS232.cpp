#include "link/uRS232.h"

THandle openComPort(const std::string& portName, int32_t baudRate) {
    return currentSerialPort().open(portName, baudRate);
}

bool closeComPort(THandle handle) {
    return currentSerialPort().close(handle);
}
