// The station's results log: one line per finished run, CSV or (for a name ending in
// .jsonl) JSON lines, each appended whole (AppendFile).
#pragma once
#include <memory>
#include <string>

#include "station/AppendFile.h"
#include "station/StationRow.h"

namespace lumbra {

class ResultsLog {
public:
    // Opens (creates) path for appending; a new or empty CSV file gets the header line.
    // Nothing, with error set, when it cannot be opened.
    static std::unique_ptr<ResultsLog> open(const std::string& path, std::string& error);
    // Appends the run's line; false when the write failed.
    bool append(const RunRecord& run);

private:
    ResultsLog(std::unique_ptr<AppendFile> file, bool jsonLines) : file_(std::move(file)), jsonLines_(jsonLines) {}

    std::unique_ptr<AppendFile> file_;
    bool jsonLines_;
};

// The CSV header and a run's CSV line, and its JSON line (no line end).
std::string csvHeader();
std::string csvLine(const RunRecord& run);
std::string jsonLine(const RunRecord& run);

} // namespace lumbra
