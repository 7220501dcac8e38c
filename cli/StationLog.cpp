/*
 * Writes one line per run to an append-only results file, as CSV or as JSON. ResultsLog::open
 * picks the format from the file name and writes the CSV header if needed; append then turns each
 * RunRecord into a line of that format. Both formats carry the same sixteen values in the same
 * order, so a new value has to go into csvHeader, csvLine and jsonLine alike.
 */
#include "cli/StationLog.h"

#include <cstdio>
#include <iterator>

#include "cli/Json.h"

namespace {

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    // Quotes inside the value are doubled: 5" pipe, long becomes "5"" pipe, long".
    for (const char c : value)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Three decimals, rounded: 12.34567 gives "12.346".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

std::string csvHeader() {
    // The names must stay in the order of the fields in csvLine, since nothing else ties a column
    // to its value.
    return "start,end,port,serialNumber,vendorId,productId,classBefore,versionBefore,imageClass,imageVersion,"
           "classAfter,versionAfter,result,failureCode,restarts,durationSeconds";
}

std::string csvLine(const RunRecord& run) {
    const std::string fields[] = {isoTime(run.start),
                                  isoTime(run.end),
                                  run.port,
                                  run.usb.serialNumber,
                                  run.usb.vendorId,
                                  run.usb.productId,
                                  run.classBefore,
                                  run.versionBefore,
                                  run.imageClass,
                                  run.imageVersion,
                                  run.classAfter,
                                  run.versionAfter,
                                  run.result,
                                  run.failureCode ? std::to_string(*run.failureCode) : "",
                                  std::to_string(run.restarts),
                                  seconds(run.durationSeconds)};
    // The first field is written apart so that commas stand only between fields. A run without a
    // failure code leaves its field empty.
    std::string line = csvField(fields[0]);
    for (size_t k = 1; k < std::size(fields); ++k)
        line += "," + csvField(fields[k]);
    return line;
}

std::string jsonLine(const RunRecord& run) {
    JsonObject object;
    object.add("start", isoTime(run.start)).add("end", isoTime(run.end)).add("port", run.port);
    object.add("serialNumber", run.usb.serialNumber).add("vendorId", run.usb.vendorId);
    object.add("productId", run.usb.productId).add("classBefore", run.classBefore);
    object.add("versionBefore", run.versionBefore).add("imageClass", run.imageClass);
    object.add("imageVersion", run.imageVersion).add("classAfter", run.classAfter);
    object.add("versionAfter", run.versionAfter).add("result", run.result);
    // The member is written as null rather than left out, so every JSON line has the same members.
    if (run.failureCode)
        object.add("failureCode", *run.failureCode);
    else
        object.addNull("failureCode");
    object.add("restarts", run.restarts).add("durationSeconds", run.durationSeconds);
    return object.str();
}

std::unique_ptr<ResultsLog> ResultsLog::open(const std::string& path, std::string& error) {
    // The reason that openAppendFile puts into error is wrapped with the path for the operator.
    std::unique_ptr<AppendFile> file = openAppendFile(path, error);
    if (!file) {
        error = "cannot open the results log \"" + path + "\": " + error;
        return nullptr;
    }
    // The size check keeps the subtraction from wrapping for names shorter than six characters.
    // The comparison is case-sensitive, so "runs.JSONL" is written as CSV.
    const bool jsonLines = path.size() >= 6 && path.compare(path.size() - 6, 6, ".jsonl") == 0;
    // Only an empty file gets the header, so later sessions add to the same table without
    // repeating it.
    if (!jsonLines && file->empty() && !file->appendLine(csvHeader())) {
        error = "cannot write the results log \"" + path + "\"";
        return nullptr;
    }
    return std::unique_ptr<ResultsLog>(new ResultsLog(std::move(file), jsonLines));
}

bool ResultsLog::append(const RunRecord& run) {
    return file_->appendLine(jsonLines_ ? jsonLine(run) : csvLine(run));
}
