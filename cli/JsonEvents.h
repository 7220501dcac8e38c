// The updater's machine-readable interface (--json): its events (cmdline/WorkerEvents.h)
// from what the run knows.
#pragma once
#include <chrono>
#include <ctime>
#include <string>

#include "cmdline/WorkerEvents.h"
#include "operator/RunSummary.h"

namespace lumbra {

// The first event of an update or a verify: who speaks which protocol, which command
// ("update", "verify"), on which port.
StartEvent startEvent(const std::string& command, const std::string& port, const std::tm& now);
// One report line as the report shows it (time hh-nn-ss) with its full time stamp.
ReportLineEvent reportEvent(const std::string& reportLine, const std::string& text, const std::tm& now);
// The progress of the update in percent.
ProgressEvent progressEvent(int percent, const std::tm& now);
// What is known of the logger's identity: its application's class and version, its
// bootloader's class and version (null while unknown).
IdentityEvent identityEvent(const LoggerFacts& facts, const std::tm& now);
// Whether the identity fields of two sets of facts differ.
bool sameIdentity(const LoggerFacts& a, const LoggerFacts& b);
// Everything known of the logger (the summary's "logger").
SummaryLogger summaryLogger(const LoggerFacts& facts);
// What a verify found (the summary's "verify").
VerifyCounts verifyCounts(const VerifyFacts& facts);
// The header of an image source (the summary's "image").
SummaryImage summaryImage(int32_t source);
// Seconds to the millisecond.
double roundedSeconds(std::chrono::steady_clock::duration duration);

} // namespace lumbra
