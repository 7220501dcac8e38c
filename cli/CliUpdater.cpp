#include "cli/CliUpdater.h"

#include <algorithm>
#include <cstdio>

#include "cli/Json.h"
#include "cli/LoggerIdentity.h"
#include "cli/PortHint.h"
#include "engine/Clock.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "engine/uLumbraCommThread.h"
#include "images/uFWVersions.h"
#include "images/uImages.h"
#include "ui/uNotifyHandler.h"

namespace {

uint16_t low16(int32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

void addNumber(JsonObject& object, std::string_view key, const std::optional<int32_t>& value) {
    if (value)
        object.add(key, *value);
    else
        object.addNull(key);
}

// The code under key and its catalogue name under key + "Name".
void addCode(JsonObject& object, const std::string& key, const std::optional<int32_t>& value,
             std::string (*name)(uint16_t)) {
    addNumber(object, key, value);
    if (value)
        object.add(key + "Name", name(low16(*value)));
    else
        object.addNull(key + "Name");
}

std::string plainClassName(uint16_t cls) {
    return className(cls, cUnknownCode);
}

void addVersion(JsonObject& object, std::string_view key, const std::optional<int32_t>& word) {
    if (word)
        object.add(key, versionWordText(*word));
    else
        object.addNull(key);
}

std::string imageJson(int32_t source) {
    const TBl3FileHeader h = getImageHeader(source);
    return JsonObject()
        .add("source", source)
        .add("name", className(h.kest_class, h.kest_print))
        .add("class", h.kest_class)
        .add("version", versionWordText(imageVersionWord(h)))
        .add("platform", h.kest_platform)
        .add("print", h.kest_print)
        .add("bootloader", h.kest_bl)
        .add("bootloaderVersion", h.kest_bl_ver)
        .add("date", h.kest_date)
        .str();
}

// The memory addresses of blocks as a JSON array.
std::string addressesJson(const std::vector<int32_t>& addresses) {
    std::string text = "[";
    for (const int32_t address : addresses)
        text += (text.size() > 1 ? "," : "") + std::to_string(address);
    return text + "]";
}

std::string verifyJson(const VerifyFacts& v) {
    return JsonObject()
        .add("blocksRead", v.blocksRead)
        .add("blocksDiffering", v.blocksDiffering)
        .add("blocksUnreadable", v.blocksUnreadable)
        .addRaw("firstDiffering", addressesJson(v.firstDiffering))
        .addRaw("firstUnreadable", addressesJson(v.firstUnreadable))
        .str();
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

int CliUpdater::run(TCmd cmd) {
    startTime_ = std::chrono::steady_clock::now();
    bar_.start();
    control_.beginRun(cmd);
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
        writeCancelClosing(cmd);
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
        out_ << JsonObject()
                    .add("type", "report")
                    .add("time", line.substr(0, 8))
                    .add("timestamp", isoTimestamp(now))
                    .add("text", text)
                    .str()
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

void CliUpdater::writeCancelClosing(TCmd cmd) {
    const LoggerFacts& facts = control_.summary().logger();
    if (isVerifyCommand(cmd) && (facts.bootloaderClass || facts.applicationClass))
        writeErrLine("lumbra-update-cli: cancelled: the logger may be in its bootloader, where it stays until an "
                     "update completes; its memory is unchanged.");
    else if (isVerifyCommand(cmd))
        writeErrLine("lumbra-update-cli: cancelled before the logger answered: nothing was changed.");
    else if (facts.bootloaderClass)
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
    JsonObject logger;
    addCode(logger, "applicationClass", facts.applicationClass, plainClassName);
    addVersion(logger, "applicationVersion", facts.applicationVersion);
    addCode(logger, "bootloaderClass", facts.bootloaderClass, plainClassName);
    addVersion(logger, "bootloaderVersion", facts.bootloaderVersion);
    addCode(logger, "platform", facts.platform, platformName);
    addCode(logger, "print", facts.print, printName);
    addNumber(logger, "info", facts.info);
    addCode(logger, "updateClass", facts.updateClass, plainClassName);
    addCode(logger, "classAfterUpdate", facts.classAfterUpdate, plainClassName);
    addCode(logger, "classAfterVerify", facts.classAfterVerify, plainClassName);

    const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - startTime_;
    JsonObject summary;
    summary.add("type", "summary")
        .add("timestamp", isoTimestamp(currentClock().localNow()))
        .add("outcome", outcomeName(run.outcome()))
        .add("exitStatus", status);
    addNumber(summary, "failureCode", run.failureCode());
    if (run.portError().kind != PortErrorKind::none)
        summary.addRaw("portError", portErrorJson(run.portError(), portFacts_));
    else
        summary.addNull("portError");
    summary.add("status", status_).addRaw("logger", logger.str());
    if (const auto source = run.imageSource())
        summary.addRaw("image", imageJson(*source));
    else
        summary.addNull("image");
    if (const auto& verify = run.verify())
        summary.addRaw("verify", verifyJson(*verify));
    else
        summary.addNull("verify");
    summary.add("restarts", control_.restarts()).add("durationSeconds", duration.count());
    out_ << summary.str() << '\n' << std::flush;
}
