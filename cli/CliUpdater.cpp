/*
 * Drives one update or verify for the command line. run() starts control_ and then hands it the
 * notifications from queue_ one by one until it reports the end. control_ is built with this
 * object, whose methods turn reports, notices and progress into text lines or JSON events. Output
 * is written with the progress bar hidden, so that lines and bar do not mix. A second thread can
 * wait in waitUntilFinished, which shares started_ and finished_ with run() under finishedMutex_.
 */
#include "cli/CliUpdater.h"

#include <algorithm>

#include "cli/JsonEvents.h"
#include "cli/PortHint.h"
#include "cmdline/CommandLine.h"
#include "engine/Clock.h"
#include "engine/Notify.h"
#include "engine/TimeStamp.h"
#include "engine/uExceptions1V0.h"
#include "engine/uLumbraCommThread.h"
#include "operator/uNotifyHandler.h"
#include "operator/uPortList.h"

namespace lumbra {

namespace {

// What a cancelled run left on the logger, after "cancelled".
std::string cancelClosing(TCmd cmd, const RunSummary& run) {
    const LoggerFacts& facts = run.logger();
    const bool verify = isVerifyCommand(cmd);
    // Tested first, because the facts of a logger that was started again may still be set and
    // would lead to the bootloader texts below.
    if (run.failureCode() == cEX_CANCELLED_STARTED)
        return verify ? ": the logger's firmware was started again; only its check was cancelled; its memory is "
                        "unchanged."
                      : ": the new firmware was started; only its check was cancelled (\"" + std::string(cCliProgram) +
                            " info\" shows what the logger runs).";
    // One known class is enough to show that the logger answered, so its state may have changed.
    if (verify && (facts.bootloaderClass || facts.applicationClass))
        return ": the logger may be in its bootloader, where it stays until an update completes; its memory is "
               "unchanged.";
    if (verify)
        return " before the logger answered: nothing was changed.";
    if (facts.bootloaderClass)
        return ": the logger stays in its bootloader until an update completes; run the update again to complete it.";
    if (facts.applicationClass) // the bootloader entry may have gone out
        return ": the logger may be in its bootloader, where it stays until an update completes; run the update "
               "again to complete it.";
    return " before the logger answered: its firmware is unchanged.";
}

} // namespace

// Without a terminal there is no bar, whatever liveBar says. control_ takes the handle of queue_,
// so queue_ has to be declared before it in the class: members are initialised in the order of
// their declaration.
CliUpdater::CliUpdater(const CliOptions& options, std::ostream& out, std::ostream& err, bool terminal,
                       const std::atomic<bool>& interrupted, bool liveBar)
    : options_(options), out_(out), err_(err), bar_(err, !terminal ? ProgressBar::Style::none
                                                         : liveBar ? ProgressBar::Style::live
                                                                   : ProgressBar::Style::lines),
      terminal_(terminal), interrupted_(interrupted), control_(*this, queue_.handle(), options.maxRestarts),
      startTime_(std::chrono::steady_clock::now()) {}

bool CliUpdater::prepareImageSource(const std::string& fileName) {
    return control_.prepareImageSource(fileName);
}

int CliUpdater::run(TCmd cmd) {
    {
        const std::lock_guard lock(finishedMutex_);
        started_ = true;
    }
    // Set again here, so that the duration in the summary leaves out the time between construction
    // and run.
    startTime_ = std::chrono::steady_clock::now();
    bar_.start();
    control_.beginRun(cmd);
    while (control_.running()) {
        const Notification n = queue_.wait();
        // Set only around handle(), so that addReport can tell a progress line from the other
        // reports made during the call.
        handlingProgress_ = n.code == cNT_PROGRESS;
        control_.handle(n.code, n.value);
        handlingProgress_ = false;
        writeIdentityChange();
        // A restart clears gCancel; an interrupted updater cancels every run it starts.
        if (interrupted_ && control_.running())
            requestCancel();
    }
    // The workers have ended before the bar is closed and the closing lines are written, so none
    // of them is still at work behind the summary.
    TCommThread::waitForAllWorkers();
    bar_.finish();
    const RunSummary& summary = control_.summary();
    const int status = summary.exitStatus();
    if (const auto givenUpWith = summary.givenUpWith())
        writeErrLine(std::string(cCliProgram) + ": given up after " + std::to_string(control_.restarts()) +
                     " restarts (failure code " + std::to_string(*givenUpWith) + ")");
    if (interrupted_ && summary.outcome() == RunOutcome::cancelled)
        writeCancelClosing(cmd);
    writeSummary(status);
    {
        // Set after the summary is written: whoever wakes in waitUntilFinished can end the program
        // without cutting off the last lines.
        const std::lock_guard lock(finishedMutex_);
        finished_ = true;
    }
    finishedChanged_.notify_all();
    return status;
}

void CliUpdater::waitUntilFinished() {
    std::unique_lock lock(finishedMutex_);
    // Returns at once when no run has started, so that an early interrupt does not wait for an end
    // that will not come. The predicate also covers spurious wake-ups.
    finishedChanged_.wait(lock, [this] { return !started_ || finished_; });
}

void CliUpdater::announce(TCmd cmd) {
    if (!options_.json)
        return;
    StartEvent start = startEvent(isVerifyCommand(cmd) ? "verify" : "update", options_.port, currentClock().localNow());
    start.latencyTimerMs = currentPortSource().latencyTimer(options_.port);
    writeEvent(start);
}

void CliUpdater::addReport(const std::string& text) {
    // Quiet drops the progress lines in text and JSON alike; other reports still go out.
    if (options_.quiet && handlingProgress_)
        return;
    // Progress lines are kept out of lastReport_, which the summary gives as its result.
    if (!handlingProgress_)
        lastReport_ = text;
    // Taken once, so that the line and its JSON event carry the same time.
    const std::tm now = currentClock().localNow();
    const std::string line = reportLine(now, text);
    if (options_.json)
        writeEvent(reportEvent(line, text, now));
    else
        writeOutLine(line);
}

void CliUpdater::writeOutLine(const std::string& line) {
    bar_.hide();
    out_ << line + '\n' << std::flush; // one write: a reader never sees half a line
    bar_.restore();
}

void CliUpdater::writeEvent(const JsonEvent& event) {
    writeOutLine(jsonText(eventJson(event)));
}

void CliUpdater::writeIdentityChange() {
    const LoggerFacts& facts = control_.summary().logger();
    // Called after each notification, so it writes only when the identity differs from the last
    // one written and at least one class is known.
    if (!options_.json || sameIdentity(facts, identityWritten_) || !(facts.applicationClass || facts.bootloaderClass))
        return;
    identityWritten_ = facts;
    writeEvent(identityEvent(facts, currentClock().localNow()));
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
    // Kept for writeSummary, so that the line on err and the summary describe the port as it was
    // at the same moment.
    portFacts_ = inspectPort(options_.port);
    writeErrLine(portFailureLine(options_.port, error, portFacts_));
}

void CliUpdater::writeCancelClosing(TCmd cmd) {
    writeErrLine(std::string(cCliProgram) + ": cancelled" + cancelClosing(cmd, control_.summary()));
}

// Values outside 0 to 100 are clamped: 130 shows as 100. The bar is updated on each call, but an
// event is written only when the number changes, so 42 twice in a row gives one event.
void CliUpdater::setProgressPosition(int percent) {
    progress_ = std::clamp(percent, 0, 100);
    bar_.show(progress_);
    if (options_.json && !options_.quiet && progress_ != progressWritten_) {
        progressWritten_ = progress_;
        writeEvent(progressEvent(progress_, currentClock().localNow()));
    }
}

// The bell goes to the terminal on err and is left out without one, where it would end up as a
// stray control character in a log.
void CliUpdater::alertSound() {
    if (!terminal_)
        return;
    bar_.hide();
    err_ << '\a' << std::flush;
    bar_.restore();
}

// Has to run after the run has ended, as it reads the final outcome and restart count. The port
// error, image and verify counts are added only when the run has them.
void CliUpdater::writeSummary(int status) {
    if (!options_.json)
        return;
    const RunSummary& run = control_.summary();
    SummaryEvent summary{.timestamp = isoTimestamp(currentClock().localNow()),
                         .outcome = outcomeName(run.outcome()),
                         .exitStatus = status,
                         .failureCode = run.failureCode(),
                         .status = status_,
                         .logger = summaryLogger(run.logger()),
                         .restarts = control_.restarts(),
                         .durationSeconds = roundedSeconds(std::chrono::steady_clock::now() - startTime_),
                         .protocol = cJsonProtocolVersion,
                         .result = lastReport_};
    if (run.portError().kind != PortErrorKind::none)
        summary.portError = portErrorFields(run.portError(), portFacts_);
    if (run.imageSource())
        summary.image = summaryImage(*run.imageSource());
    if (run.verify())
        summary.verify = verifyCounts(*run.verify());
    writeEvent(summary);
}

} // namespace lumbra
