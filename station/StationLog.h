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
    // Appends the run's line to the file the path names: one removed, renamed or replaced
    // since the last line is opened again (an empty CSV file gets the header first). The
    // line is whole or absent; false, with error set to why, when it is not in the log.
    bool append(const RunRecord& run, std::string& error);
    // The run's line as the log holds it (no line end).
    std::string line(const RunRecord& run) const;

private:
    bool appendTo(const std::string& text, std::string& error);

    ResultsLog(std::unique_ptr<AppendFile> file, std::string path, bool jsonLines)
        : file_(std::move(file)), path_(std::move(path)), jsonLines_(jsonLines) {}

    std::unique_ptr<AppendFile> file_; // nothing after a reopen failed: the next line tries again
    std::string path_;
    bool jsonLines_;
};

// "1 run's record is not in the results log", "3 runs' records are ...".
std::string recordsNotLogged(int count);

// The CSV header and a run's CSV line, and its JSON line (no line end).
std::string csvHeader();
std::string csvLine(const RunRecord& run);
std::string jsonLine(const RunRecord& run);

} // namespace lumbra
