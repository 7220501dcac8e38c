#include "station/WorkerProtocol.h"

#include <algorithm>
#include <cstdio>

#include "cmdline/WorkerEvents.h"
#include "engine/uExceptions1V0.h"
#include "operator/LatencyTimer.h"

namespace lumbra {

namespace {

// A known text replaces what the row has; an empty or unknown one leaves it.
void takeKnown(std::string& into, const JsonField<std::string>& text) {
    if (text && !text->empty())
        into = *text;
}

// The identity fields of an identity event or of the summary's logger.
void takeIdentity(RunRecord& r, const JsonField<std::string>& className, const JsonField<std::string>& version) {
    takeKnown(r.classBefore, className);
    takeKnown(r.versionBefore, version);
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

void takeEvent(StationRow& row, const SummaryEvent& summary) {
    RunRecord& r = row.record;
    row.summarySeen = true;
    const SummaryLogger logger = summary.logger.value_or(SummaryLogger{});
    takeIdentity(r, logger.applicationClassName, logger.applicationVersion);
    r.classAfter = (row.verify ? logger.classAfterVerifyName : logger.classAfterUpdateName).value_or("");
    const SummaryImage image = summary.image.value_or(SummaryImage{});
    r.imageClass = image.name.value_or("");
    r.imageVersion = image.version.value_or("");
    r.failureCode = summary.failureCode;
    r.restarts = summary.restarts.value_or(0);
    r.result = summary.result.value_or("");
    const std::string outcome = summary.outcome.value_or("");
    if (outcome == "given up" && r.failureCode)
        r.result += " - given up after " + std::to_string(r.restarts) + " restarts (failure code " +
                    std::to_string(*r.failureCode) + ")";
    const bool completed = outcome == "completed" && summary.exitStatus == 0;
    row.outcome = completed ? RowState::updated : outcome == "cancelled" ? RowState::cancelled : RowState::failed;
    if (row.verify)
        takeVerifyOutcome(row);
    if (completed) {
        r.versionAfter = r.imageVersion;
        row.progress = 100;
    }
}

void takeEvent(StationRow& row, const StartEvent& start) {
    row.note = latencyTimerHint(start.latencyTimerMs).value_or("");
}

void takeEvent(StationRow& row, const IdentityEvent& identity) {
    takeIdentity(row.record, identity.applicationClassName, identity.applicationVersion);
}

void takeEvent(StationRow& row, const ProgressEvent& progress) {
    row.progress = std::clamp(progress.percent.value_or(row.progress), 0, 100);
}

void takeEvent(StationRow& row, const ReportLineEvent& report) {
    if (report.text)
        row.reportLines.push_back(report.time ? *report.time + " " + *report.text : *report.text);
}

// The other events tell the row nothing.
template <typename Event> void takeEvent(StationRow&, const Event&) {}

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

// A worker that the station ended itself: one silent past its limit failed, one ended by a
// second interrupt was cancelled.
void takeEndingByStation(StationRow& row) {
    const bool silent = row.endedBy == WorkerEnding::silent;
    row.state = silent ? RowState::failed : RowState::cancelled;
    row.record.failureCode = silent ? std::nullopt : std::optional<int>(cEX_CANCELLED);
    row.record.result = silent ? "the worker stopped answering" : "ended at once by a second interrupt";
}

} // namespace

std::optional<Json> takeWorkerLine(StationRow& row, const std::string& line) {
    auto object = parseJson(line);
    if (!object || !object->is_object()) {
        ++row.unreadLines;
        return std::nullopt;
    }
    if (const auto event = readJsonEvent(*object))
        std::visit([&](const auto& e) { takeEvent(row, e); }, *event);
    return object;
}

void takeWorkerEnd(StationRow& row, const WorkerEvent& ended) {
    RunRecord& r = row.record;
    row.state = row.outcome;
    if (row.summarySeen)
        return;
    if (row.endedBy != WorkerEnding::none) {
        takeEndingByStation(row);
        return;
    }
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
