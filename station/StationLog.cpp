#include "station/StationLog.h"

#include <cstdio>
#include <iterator>

#include "base/JsonText.h"
#include "base/OutsideText.h"
#include "engine/TimeStamp.h"

namespace lumbra {

namespace {

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (const char c : value)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

std::string csvHeader() {
    return "start,end,port,serialNumber,vendorId,productId,classBefore,versionBefore,imageClass,imageVersion,"
           "classAfter,versionAfter,result,failureCode,restarts,durationSeconds";
}

std::string csvLine(const RunRecord& run) {
    // Texts that came from outside (the converter, the logger, the image, the worker) are
    // kept from acting in a spreadsheet; the station's own numbers and times are not.
    // clang-format off
    const std::string fields[] = {isoTimestamp(run.start),
                                  isoTimestamp(run.end),
                                  spreadsheetText(run.port),
                                  spreadsheetText(run.usb.serialNumber),
                                  spreadsheetText(run.usb.vendorId),
                                  spreadsheetText(run.usb.productId),
                                  spreadsheetText(run.classBefore),
                                  spreadsheetText(run.versionBefore),
                                  spreadsheetText(run.imageClass),
                                  spreadsheetText(run.imageVersion),
                                  spreadsheetText(run.classAfter),
                                  spreadsheetText(run.versionAfter),
                                  spreadsheetText(run.result),
                                  run.failureCode ? std::to_string(*run.failureCode) : "",
                                  std::to_string(run.restarts),
                                  seconds(run.durationSeconds)};
    // clang-format on
    std::string line = csvField(fields[0]);
    for (size_t k = 1; k < std::size(fields); ++k)
        line += "," + csvField(fields[k]);
    return line;
}

std::string jsonLine(const RunRecord& run) {
    return jsonText({{"start", isoTimestamp(run.start)},
                     {"end", isoTimestamp(run.end)},
                     {"port", run.port},
                     {"serialNumber", run.usb.serialNumber},
                     {"vendorId", run.usb.vendorId},
                     {"productId", run.usb.productId},
                     {"classBefore", run.classBefore},
                     {"versionBefore", run.versionBefore},
                     {"imageClass", run.imageClass},
                     {"imageVersion", run.imageVersion},
                     {"classAfter", run.classAfter},
                     {"versionAfter", run.versionAfter},
                     {"result", run.result},
                     {"failureCode", valueOrNull(run.failureCode)},
                     {"restarts", run.restarts},
                     {"durationSeconds", run.durationSeconds}});
}

namespace {

bool isJsonLines(const std::string& path) {
    return path.ends_with(".jsonl");
}

std::unique_ptr<AppendFile> openLogFile(const std::string& path, std::string& error) {
    std::unique_ptr<AppendFile> file = openAppendFile(path, error);
    if (!file)
        error = "cannot open the results log \"" + path + "\": " + error;
    return file;
}

// A CSV log that holds nothing (new, or emptied in place) gets the header line first.
bool headed(AppendFile& file, bool jsonLines, std::string& error) {
    return jsonLines || !file.empty() || file.appendLine(csvHeader(), error);
}

} // namespace

std::unique_ptr<ResultsLog> ResultsLog::open(const std::string& path, std::string& error) {
    const bool jsonLines = isJsonLines(path);
    std::unique_ptr<AppendFile> file = openLogFile(path, error);
    if (!file)
        return nullptr;
    if (!headed(*file, jsonLines, error)) {
        error = "cannot write the results log \"" + path + "\": " + error;
        return nullptr;
    }
    return std::unique_ptr<ResultsLog>(new ResultsLog(std::move(file), path, jsonLines));
}

std::string ResultsLog::line(const RunRecord& run) const {
    return jsonLines_ ? jsonLine(run) : csvLine(run);
}

std::string recordsNotLogged(int count) {
    return (count == 1 ? std::string("1 run's record is") : std::to_string(count) + " runs' records are") +
           " not in the results log";
}

bool ResultsLog::append(const RunRecord& run, std::string& error) {
    if (appendTo(line(run), error))
        return true;
    // The reason goes on in a sentence of the caller's (the system's message may end in a full stop).
    if (!error.empty() && error.back() == '.')
        error.pop_back();
    return false;
}

bool ResultsLog::appendTo(const std::string& text, std::string& error) {
    if (!file_ || !file_->atPath()) {
        // Closed first: on Windows a file deleted while held goes only with its last handle.
        file_.reset();
        file_ = openLogFile(path_, error);
        if (!file_)
            return false;
    }
    if (headed(*file_, jsonLines_, error) && file_->appendLine(text, error))
        return true;
    error = "cannot append to the results log \"" + path_ + "\": " + error;
    return false;
}

} // namespace lumbra
