// The commands besides the update: the port list, the read-only look at a logger, and the
// check that lets --if-older skip a logger that is up to date.
#pragma once
#include <optional>
#include <ostream>

#include "cli/CliOptions.h"

namespace lumbra {

// Every serial port of the system, one line (or JSON object) each. Returns the exit status.
int runList(const CliOptions& options, std::ostream& out, std::ostream& err);

// Identifies the logger on options.port and compares it with the image. Returns the exit
// status: 0, or the failure code after a message on err.
int runInfo(const CliOptions& options, std::ostream& out, std::ostream& err);

// For --if-older: identifies the logger first. Returns the exit status when the update is
// not to run (0: already up to date; a failure code), nothing when it is to run.
std::optional<int> skipUnlessOlder(const CliOptions& options, std::ostream& out, std::ostream& err);

} // namespace lumbra
