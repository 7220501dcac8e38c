#include "cli/CliUpdater.h"

#include <algorithm>
#include <cstdio>

#include "cli/LoggerIdentity.h"
#include "cli/PortHint.h"
#include "engine/Clock.h"
#include "engine/Notify.h"
#include "engine/TimeStamp.h"
#include "engine/uExceptions1V0.h"
#include "engine/uLumbraCommThread.h"
#include "images/uFWVersions.h"
#include "images/uImages.h"
#include "ui/uNotifyHandler.h"

namespace {

uint16_t low16(int32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

// The code under key and its catalogue name under key + "Name".
void addCode(Json& object, const std::string& key, const std::optional<int32_t>& value, std::string (*name)(uint16_t)) {
    object[key] = valueOrNull(value);
    object[key + "Name"] = value ? Json(name(low16(*value))) : Json();
}

std::string plainClassName(uint16_t cls) {
    return className(cls, cUnknownCode);
}

Json versionJson(const std::optional<int32_t>& word) {
    return word ? Json(versionWordText(*word)) : Json();
}

Json imageJson(int32_t source) {
    const TBl3FileHeader h = getImageHeader(source);
    return {{"source", source},
            {"name", className(h.kest_class, h.kest_print)},
            {"class", h.kest_class},
            {"version", versionWordText(imageVersionWord(h))},
            {"platform", h.kest_platform},
            {"print", h.kest_print},
            {"bootloader", h.kest_bl},
            {"bootloaderVersion", h.kest_bl_ver},
            {"date", h.kest_date}};
}

// Seconds to the millisecond, as the summary gives them.
double roundedSeconds(std::chrono::steady_clock::duration duration) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) / 1000.0;
}

} // namespace

CliUpdater::CliUpdater(const CliOptions& options, std::ostream& out, std::ostream& err, bool terminal,
                       const std::atomic<bool>& interrupted, bool liveBar)
    : options_(options), out_(out), err_(err), bar_(err, !terminal ? ProgressBar::Style::None
                                                         : liveBar ? ProgressBar::Style::Live
                                                                   : ProgressBar::Style::Lines),
      terminal_(terminal), interrupted_(interrupted), control_(*this, queue_.handle(), options.maxRestarts),
      startTime_(std::chrono::steady_clock::now()) {}

bool CliUpdater::prepareImageSource(const std::string& fileName) {
    return control_.prepareImageSource(fileName);
}

int CliUpdater::run() {
    startTime_ = std::chrono::steady_clock::now();
    bar_.start();
    control_.beginRun(tCMD0);
    while (control_.running()) {
        const Notification n = queue_.wait();
        control_.handle(n.code, n.value);
        // A restart clears gCancel; an interrupted updater cancels every run it starts.
        if (interrupted_ && control_.running())
            requestCancel();
    }
    TCommThread::waitForAllWorkers();
    bar_.finish();
    const RunSummary& summary = control_.summary();
    const int status = summary.exitStatus();
    if (const auto givenUpWith = summary.givenUpWith())
        writeErrLine("lumbra-update-cli: given up after " + std::to_string(control_.restarts()) +
                     " restarts (failure code " + std::to_string(*givenUpWith) + ")");
    if (interrupted_ && summary.outcome() == RunOutcome::cancelled)
        writeCancelClosing();
    writeSummary(status);
    return status;
}

void CliUpdater::blockingWait(uint32_t ms) {
    if (!control_.restartsSpent()) // no pause before giving up
        currentClock().sleepMs(ms);
}

void CliUpdater::addReport(const std::string& text) {
    if (options_.quiet && text.starts_with("Progress "))
        return;
    const std::tm now = currentClock().localNow();
    const std::string line = reportLine(now, text);
    bar_.hide();
    if (options_.json)
        out_ << jsonText(
                    {{"type", "report"}, {"time", line.substr(0, 8)}, {"timestamp", isoTimestamp(now)}, {"text", text}})
             << '\n';
    else
        out_ << line << '\n';
    out_.flush();
    bar_.restore();
}

void CliUpdater::showNotice(const std::string& text) {
    writeErrLine("Notice: " + text);
}

// The line goes out in one write, so that nothing another program writes to the same
// terminal (tee passing on stdout) lands in its middle.
void CliUpdater::writeErrLine(const std::string& line) {
    bar_.hide();
    err_ << line + '\n' << std::flush;
    bar_.restore();
}

void CliUpdater::reportPortReason(const PortError& error) {
    portFacts_ = inspectPort(options_.port);
    writeErrLine(portFailureLine(options_.port, error, portFacts_));
}

void CliUpdater::writeCancelClosing() {
    const LoggerFacts& facts = control_.summary().logger();
    if (facts.bootloaderClass)
        writeErrLine("lumbra-update-cli: cancelled: the logger stays in its bootloader until an update completes; run "
                     "the update again to complete it.");
    else if (facts.applicationClass) // the bootloader entry may have gone out
        writeErrLine("lumbra-update-cli: cancelled: the logger may be in its bootloader, where it stays until an "
                     "update completes; run the update again to complete it.");
    else
        writeErrLine("lumbra-update-cli: cancelled before the logger answered: its firmware is unchanged.");
}

void CliUpdater::setProgressPosition(int percent) {
    progress_ = std::clamp(percent, 0, 100);
    bar_.show(progress_);
}

void CliUpdater::alertSound() {
    if (!terminal_)
        return;
    bar_.hide();
    err_ << '\a' << std::flush;
    bar_.restore();
}

void CliUpdater::writeSummary(int status) {
    if (!options_.json)
        return;
    const RunSummary& run = control_.summary();
    const LoggerFacts& facts = run.logger();
    Json logger = Json::object();
    addCode(logger, "applicationClass", facts.applicationClass, plainClassName);
    logger["applicationVersion"] = versionJson(facts.applicationVersion);
    addCode(logger, "bootloaderClass", facts.bootloaderClass, plainClassName);
    logger["bootloaderVersion"] = versionJson(facts.bootloaderVersion);
    addCode(logger, "platform", facts.platform, platformName);
    addCode(logger, "print", facts.print, printName);
    logger["info"] = valueOrNull(facts.info);
    addCode(logger, "updateClass", facts.updateClass, plainClassName);
    addCode(logger, "classAfterUpdate", facts.classAfterUpdate, plainClassName);

    const Json summary = {{"type", "summary"},
                          {"timestamp", isoTimestamp(currentClock().localNow())},
                          {"outcome", outcomeName(run.outcome())},
                          {"exitStatus", status},
                          {"failureCode", valueOrNull(run.failureCode())},
                          {"portError", run.portError().kind != PortErrorKind::none
                                            ? portErrorJson(run.portError(), portFacts_)
                                            : Json()},
                          {"status", status_},
                          {"logger", logger},
                          {"image", run.imageSource() ? imageJson(*run.imageSource()) : Json()},
                          {"restarts", control_.restarts()},
                          {"durationSeconds", roundedSeconds(std::chrono::steady_clock::now() - startTime_)}};
    out_ << jsonText(summary) << '\n' << std::flush;
}
