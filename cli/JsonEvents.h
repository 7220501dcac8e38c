// The updater's machine-readable interface (--json): one JSON object per line, its kind in
// "type". The station reads its workers through these events, fields only.
#pragma once
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "base/JsonText.h"
#include "operator/RunSummary.h"

namespace lumbra {

// Raised when an event or a field changes its meaning; added events and fields keep it.
constexpr int cJsonProtocolVersion = 1;

// The first event of an update or a verify: who speaks which protocol, which command
// ("update", "verify"), on which port.
Json startEvent(const std::string& command, const std::string& port, const std::tm& now);
// One report line as the report shows it (time hh-nn-ss) with its full time stamp.
Json reportEvent(const std::string& reportLine, const std::string& text, const std::tm& now);
// The progress of the update in percent.
Json progressEvent(int percent, const std::tm& now);
// What is known of the logger's identity: its application's class and version, its
// bootloader's class and version (null while unknown).
Json identityEvent(const LoggerFacts& facts, const std::tm& now);
// Whether the identity fields of two sets of facts differ.
bool sameIdentity(const LoggerFacts& a, const LoggerFacts& b);
// Everything known of the logger (the summary's "logger").
Json loggerJson(const LoggerFacts& facts);
// What a verify found (the summary's "verify").
Json verifyJson(const VerifyFacts& facts);
// The header of an image source (the summary's "image").
Json imageJson(int32_t source);
// Seconds to the millisecond.
double roundedSeconds(std::chrono::steady_clock::duration duration);

} // namespace lumbra
