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

TCliUpdater::TCliUpdater(const TCliOptions& options, std::ostream& out, std::ostream& err, bool terminal,
                         const std::atomic<bool>& interrupted)
    : options_(options), out_(out), err_(err), bar_(err, terminal), terminal_(terminal), interrupted_(interrupted),
      control_(*this, queue_.handle()), startTime_(std::chrono::steady_clock::now()) {}

bool TCliUpdater::prepareImageSource(const std::string& fileName) {
    return control_.prepareImageSource(fileName);
}

int TCliUpdater::run() {
    startTime_ = std::chrono::steady_clock::now();
    startRun(tCMD0);
    while (control_.running()) {
        const Notification n = queue_.wait();
        note(n);
        last_ = n;
        WMUser(*this, n.code, n.value);
        // A restart clears gCancel; an interrupted updater cancels every run it starts.
        if (interrupted_ && control_.running())
            requestCancel();
    }
    TCommThread::waitForAllWorkers();
    bar_.finish();
    const int status = exitStatus();
    if (givenUpWith_)
        err_ << "lumbra-update-cli: given up after " << restarts_ << " restarts (failure code " << *givenUpWith_
             << ")\n";
    writeSummary(status);
    return status;
}

void TCliUpdater::startRun(TCmd cmd) {
    if (started_) {
        if (restartsSpent()) {
            givenUpWith_ = last_.code == cNT_COMM_RETRY ? cEX_NO_ANSWER : cEX_PROGRAMMING;
            control_.endRun();
            return;
        }
        ++restarts_;
    }
    started_ = true;
    updateSeen_ = false;
    control_.startRun(cmd);
}

void TCliUpdater::blockingWait(uint32_t ms) {
    if (!restartsSpent()) // no pause before giving up
        currentClock().sleepMs(ms);
}

void TCliUpdater::addReport(const std::string& text) {
    const std::string line = reportLine(currentClock().localNow(), text);
    bar_.hide();
    if (options_.json)
        out_ << JsonObject().add("type", "report").add("time", line.substr(0, 8)).add("text", text).str() << '\n';
    else
        out_ << line << '\n';
    out_.flush();
    bar_.restore();
}

void TCliUpdater::showNotice(const std::string& text) {
    bar_.hide();
    err_ << "Notice: " << text << '\n' << std::flush;
    bar_.restore();
}

void TCliUpdater::setProgressPosition(int percent) {
    progress_ = std::clamp(percent, 0, 100);
    bar_.show(progress_);
}

void TCliUpdater::alertSound() {
    if (!terminal_)
        return;
    bar_.hide();
    err_ << '\a' << std::flush;
    bar_.restore();
}

void TCliUpdater::note(const Notification& n) {
    switch (n.code) {
    case cNT_CLASS:
        if (isBootloaderClass(low16(n.value))) {
            logger_.bootloaderClass = n.value;
            versionOf_ = TIdentity::bootloader;
        } else if (updateSeen_) {
            logger_.classAfterUpdate = n.value;
            versionOf_ = TIdentity::none;
        } else {
            logger_.applicationClass = n.value;
            versionOf_ = TIdentity::application;
        }
        break;
    case cNT_VERSION:
        if (versionOf_ == TIdentity::application)
            logger_.applicationVersion = n.value;
        else if (versionOf_ == TIdentity::bootloader)
            logger_.bootloaderVersion = n.value;
        break;
    case cNT_PLATFORM: logger_.platform = n.value; break;
    case cNT_PRINT: logger_.print = n.value; break;
    case cNT_INFO: logger_.info = n.value; break;
    case cNT_UPDATE_CLASS: logger_.updateClass = n.value; break;
    case cNT_UPDATE:
        updateSeen_ = true;
        logger_.imageSource = gImageIndex.load();
        break;
    default: break;
    }
}

int TCliUpdater::exitStatus() const {
    if (givenUpWith_)
        return *givenUpWith_;
    if (last_.code == cNT_DONE)
        return cExitDone;
    if (last_.code == cNT_ERROR && isKnownFailure(last_.value))
        return last_.value;
    return cExitFatal;
}

std::string TCliUpdater::outcome(int status) const {
    if (status == cExitDone)
        return "completed";
    if (givenUpWith_)
        return "given up";
    if (status == cEX_CANCELLED)
        return "cancelled";
    if (status == cExitFatal)
        return "fatal";
    return "failed";
}

void TCliUpdater::writeSummary(int status) {
    if (!options_.json)
        return;
    JsonObject logger;
    addCode(logger, "applicationClass", logger_.applicationClass, plainClassName);
    addVersion(logger, "applicationVersion", logger_.applicationVersion);
    addCode(logger, "bootloaderClass", logger_.bootloaderClass, plainClassName);
    addVersion(logger, "bootloaderVersion", logger_.bootloaderVersion);
    addCode(logger, "platform", logger_.platform, platformName);
    addCode(logger, "print", logger_.print, printName);
    addNumber(logger, "info", logger_.info);
    addCode(logger, "updateClass", logger_.updateClass, plainClassName);
    addCode(logger, "classAfterUpdate", logger_.classAfterUpdate, plainClassName);

    const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - startTime_;
    JsonObject summary;
    summary.add("type", "summary").add("outcome", outcome(status)).add("exitStatus", status);
    if (status == cExitDone)
        summary.addNull("failureCode");
    else
        summary.add("failureCode", givenUpWith_ ? *givenUpWith_ : last_.value);
    summary.add("status", status_).addRaw("logger", logger.str());
    if (logger_.imageSource)
        summary.addRaw("image", imageJson(*logger_.imageSource));
    else
        summary.addNull("image");
    summary.add("restarts", restarts_).add("durationSeconds", duration.count());
    out_ << summary.str() << '\n' << std::flush;
}
