// Opening and closing a serial port with the logger's fixed line settings.
#pragma once
#include <string>

#include "link/SerialPort.h"

namespace lumbra {

// Linux: a name without '/' is opened as /dev/<name>, a name with '/' as given; Windows:
// as \\.\<name>.
PortHandle openComPort(const std::string& portName, int32_t baudRate);
bool closeComPort(PortHandle handle);

} // namespace lumbra
