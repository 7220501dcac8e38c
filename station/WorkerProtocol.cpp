#include "station/WorkerProtocol.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/uExceptions1V0.h"

namespace lumbra {

namespace {

// A member that is a whole number in the range of int; nothing for anything else.
std::optional<int> intField(const Json& object, const char* key) {
    const auto value = jsonNumber(object, key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

// The identity fields of an identity event or of the summary's logger; a field that is not
// known leaves what the row has.
void takeIdentity(RunRecord& r, const Json& identity) {
    if (std::string name = jsonString(identity, "applicationClassName"); !name.empty())
        r.classBefore = std::move(name);
    if (std::string version = jsonString(identity, "applicationVersion"); !version.empty())
        r.versionBefore = std::move(version);
}

// A verify's summary: equal memory is "verified", differing memory "differs - " and what the
// verify reported; anything else stays the failure it is.
void takeVerifyOutcome(StationRow& row) {
    RunRecord& r = row.record;
    if (row.outcome == RowState::updated) {
        row.outcome = RowState::verified;
        r.result = "verified";
    } else if (r.failureCode == cEX_MEMORY_DIFFERS) {
        row.outcome = RowState::differs;
        r.result = "differs - " + r.result;
    }
}

void takeSummary(StationRow& row, const Json& summary) {
    RunRecord& r = row.record;
    row.summarySeen = true;
    if (const auto logger = summary.find("logger"); logger != summary.end()) {
        takeIdentity(r, *logger);
        r.classAfter = jsonString(*logger, row.verify ? "classAfterVerifyName" : "classAfterUpdateName");
    }
    if (const auto image = summary.find("image"); image != summary.end()) {
        r.imageClass = jsonString(*image, "name");
        r.imageVersion = jsonString(*image, "version");
    }
    r.failureCode = intField(summary, "failureCode");
    r.restarts = intField(summary, "restarts").value_or(0);
    r.result = jsonString(summary, "result");
    const std::string outcome = jsonString(summary, "outcome");
    if (outcome == "given up" && r.failureCode)
        r.result += " - given up after " + std::to_string(r.restarts) + " restarts (failure code " +
                    std::to_string(*r.failureCode) + ")";
    const bool completed = outcome == "completed" && jsonNumber(summary, "exitStatus") == 0.0;
    row.outcome = completed ? RowState::updated : outcome == "cancelled" ? RowState::cancelled : RowState::failed;
    if (row.verify)
        takeVerifyOutcome(row);
    if (completed) {
        r.versionAfter = r.imageVersion;
        row.progress = 100;
    }
}

std::string unreadNote(int lines) {
    if (lines == 0)
        return "";
    return "; " + std::to_string(lines) + (lines == 1 ? " line was" : " lines were") + " no JSON event";
}

// A worker's exit status as a person reads it: Windows ends a crashed process with an
// NTSTATUS code (0xC0000005), which reads as a negative number in decimal.
std::string exitStatusText(int status) {
    if (status >= -1)
        return std::to_string(status);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

} // namespace

std::optional<Json> takeWorkerLine(StationRow& row, const std::string& line) {
    auto object = parseJson(line);
    if (!object || !object->is_object()) {
        ++row.unreadLines;
        return std::nullopt;
    }
    const std::string type = jsonString(*object, "type");
    if (type == "start")
        row.protocol = intField(*object, "protocol").value_or(0);
    else if (type == "identity")
        takeIdentity(row.record, *object);
    else if (type == "progress")
        row.progress = std::clamp(intField(*object, "percent").value_or(row.progress), 0, 100);
    else if (type == "summary")
        takeSummary(row, *object);
    return object;
}

void takeWorkerEnd(StationRow& row, const WorkerEvent& ended) {
    RunRecord& r = row.record;
    row.state = row.outcome;
    if (row.summarySeen)
        return;
    row.state = RowState::failed;
    r.failureCode.reset();
    r.result = ended.signal != 0
                   ? "worker ended by signal " + std::to_string(ended.signal) + " (" + ended.signalName + ")"
                   : "worker ended without a result (exit status " + exitStatusText(ended.exitStatus) + ")";
    if (!row.lastError.empty())
        r.result += ": " + row.lastError;
    r.result += unreadNote(row.unreadLines);
}

} // namespace lumbra
