#include "cli/CliUpdater.h"

#include <algorithm>
#include <cstdio>

#include "cli/Json.h"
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

std::string versionText(int32_t high, int32_t low) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%.2d", high, low);
    return text;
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
        object.add(key, versionText((*word >> 8) & 0xFF, *word & 0xFF));
    else
        object.addNull(key);
}

std::string imageJson(int32_t source) {
    const TBl3FileHeader h = getImageHeader(source);
    return JsonObject()
        .add("source", source)
        .add("name", className(h.kest_class, h.kest_print))
        .add("class", h.kest_class)
        .add("version", versionText(h.kest_verH, h.kest_verL))
        .add("platform", h.kest_platform)
        .add("print", h.kest_print)
        .add("bootloader", h.kest_bl)
        .add("bootloaderVersion", h.kest_bl_ver)
        .add("date", h.kest_date)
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

int CliUpdater::run() {
    startTime_ = std::chrono::steady_clock::now();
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
        err_ << "lumbra-update-cli: given up after " << control_.restarts() << " restarts (failure code "
             << *givenUpWith << ")\n";
    writeSummary(status);
    return status;
}

void CliUpdater::blockingWait(uint32_t ms) {
    if (!control_.restartsSpent()) // no pause before giving up
        currentClock().sleepMs(ms);
}

void CliUpdater::addReport(const std::string& text) {
    const std::string line = reportLine(currentClock().localNow(), text);
    bar_.hide();
    if (options_.json)
        out_ << JsonObject().add("type", "report").add("time", line.substr(0, 8)).add("text", text).str() << '\n';
    else
        out_ << line << '\n';
    out_.flush();
    bar_.restore();
}

void CliUpdater::showNotice(const std::string& text) {
    bar_.hide();
    err_ << "Notice: " << text << '\n' << std::flush;
    bar_.restore();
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

    const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - startTime_;
    JsonObject summary;
    summary.add("type", "summary").add("outcome", outcomeName(run.outcome())).add("exitStatus", status);
    addNumber(summary, "failureCode", run.failureCode());
    summary.add("status", status_).addRaw("logger", logger.str());
    if (const auto source = run.imageSource())
        summary.addRaw("image", imageJson(*source));
    else
        summary.addNull("image");
    summary.add("restarts", control_.restarts()).add("durationSeconds", duration.count());
    out_ << summary.str() << '\n' << std::flush;
}
