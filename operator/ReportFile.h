// The report saved as a text file, one report line per line, for both windows: on close
// (start-up option "report:") and from the report window's "Save as...".
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace lumbra {

// Writes lines to path (UTF-8) through a temporary file beside it that replaces path only
// once it is complete, so a failed save leaves an existing file as it was. Returns the
// message for the operator when the report could not be saved, nothing when it was.
std::optional<std::string> saveReport(const std::string& path, const std::vector<std::string>& lines);

} // namespace lumbra
