// The command line's explanation of a port that could not be opened: the system's reason
// and what to do about it, as one line and as JSON.
#pragma once
#include <string>

#include "cli/PortFacts.h"
#include "cmdline/WorkerEvents.h"
#include "link/SerialPort.h"

namespace lumbra {

// What the operator can do about the error, from what is known of the device.
std::string portHint(const PortError& error, const PortFacts& facts);

// "lumbra-update-cli: <port>: <reason>. <hint>"
std::string portFailureLine(const std::string& port, const PortError& error, const PortFacts& facts);

// The error, its reason and hint as the summary's "portError".
PortErrorFields portErrorFields(const PortError& error, const PortFacts& facts);

} // namespace lumbra
