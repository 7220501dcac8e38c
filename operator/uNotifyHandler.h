// The receiver's side of the worker's notifications: each (code, value) becomes report
// lines, status texts, progress, notices, the end of the run or an automatic restart.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "operator/MainWindowOps.h"

namespace lumbra {

// Handles one notification on the receiving thread, in posting order.
void WMUser(RunHost& host, int32_t code, int32_t value);

// True for the failure codes with a text of their own; every other code, 0 included, is
// reported as a fatal exception.
bool isKnownFailure(int32_t failure);

// The text a failure is reported with, the port name filled in.
std::string failureMessage(int32_t failure, const std::string& port);

// A report line as the report window shows it: "hh-nn-ss -> text".
std::string reportLine(const std::tm& time, const std::string& text);

// Pause before a run is repeated after a communication failure.
constexpr uint32_t cCommRetryWaitMs = 1500;

} // namespace lumbra
