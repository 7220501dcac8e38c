/*
 * Turns the window's events into start-up, runs, cancelling and closing, and answers through the
 * view. Worker messages arrive at the receiver registered as FhWindow, go out through the deliver
 * callback and come back in through WMUser, which hands them to the run control. The global
 * gCancel asks a worker to stop, and closing_ shuts out new runs and late messages. FormCreate
 * comes before the other handlers, since it reads the options they depend on.
 */
#include "ui/MainPresenter.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/Notify.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "ui/ReportFile.h"
#include "ui/uStartup.h"
#include "ui/uWinTools1V4.h"

namespace lumbra {

namespace {

// Start-up option that puts a port name into the port box.
const std::string cPortOption = "port:";
// Start-up option naming a file the report is saved to when the window closes.
const std::string cReportOption = "report:";

// The error code overload turns a path that cannot be examined into false instead of an exception.
// The bytes of the path are taken as UTF-8.
bool isExistingFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
}

// Messages other than WM_USER are dropped here, so the callback needs no message number.
int32_t registerDelivery(MainPresenter::Deliver deliver) {
    return registerReceiver([deliver = std::move(deliver)](uint32_t msg, int32_t code, int32_t value) {
        if (msg == WM_USER)
            deliver(code, value);
    });
}

} // namespace

MainPresenter::MainPresenter(MainView& view, Deliver deliver, std::unique_ptr<SessionGuard> guard)
    : view_(view), guard_(std::move(guard)), FhWindow(registerDelivery(std::move(deliver))),
      runControl_(view, FhWindow) {
    // The presenter keeps ownership of the guard; the run control gets only a pointer, which is
    // null when no guard was given.
    runControl_.setSessionGuard(guard_.get());
}

// Workers end before the receiver goes, so none of them is left posting to a receiver that no
// longer exists.
MainPresenter::~MainPresenter() {
    stopWorkers();
    unregisterReceiver(FhWindow);
}

// ---------------------------------------------------------------- start-up

void MainPresenter::FormCreate(const std::vector<std::string>& parameters, const UserSettings& settings) {
    const bool internalMode = configureStartup(parameters, settings);
    view_.showOptionalControls(gFileMode > cFileModeInternal, gInfoOnlyAllowed && internalMode);
    reportPath_ = getOption(cReportOption, "");

    std::vector<std::string> ports;
    fillPortList(ports);
    // The option wins even when its port is not in the list. Without it the first port is taken,
    // and with no ports the text stays empty.
    std::string portText = getOption(cPortOption, "");
    if (portText.empty() && !ports.empty())
        portText = ports.front();
    view_.showPorts(ports, portText);

    view_.setStatus(gFormatMemory ? "F" : "");
    runControl_.endRun();
}

void MainPresenter::ApplicationEvents1Idle() {
    if (idleDone_)
        return;
    // Set before the window is shown, so an idle event raised by showing it does not come back in
    // here.
    idleDone_ = true;
    if (gFileMode > cFileModeNormal)
        view_.showReportWindow();
}

// ---------------------------------------------------------------- operator actions

void MainPresenter::btnProgClick() {
    if (runActive() || closing_)
        return;
    // No question means no confirmation is needed; a refusal returns before anything of the run is
    // prepared.
    if (const auto question = updateQuestion(gFormatMemory, gFileMode); question && !view_.ask(*question))
        return;
    runControl_.prepareImageSource("");
    runControl_.beginRun(tCMD0);
}

void MainPresenter::btnFileClick() {
    if (runActive() || closing_)
        return;
    const std::string path = view_.chooseFile();
    if (path.empty())
        return;
    // A file that fails to prepare ends here with its error shown, before beginRun, so no run
    // starts on it.
    try {
        runControl_.prepareImageSource(path);
    } catch (const std::exception& e) {
        view_.showError(e.what());
        return;
    }
    runControl_.beginRun(tCMD0);
}

void MainPresenter::btnCancelClick() {
    // This only asks: the run stays active until the worker has noticed the flag.
    if (runActive())
        gCancel = true;
}

void MainPresenter::menInfoFirmwareClick() {
    view_.showOverview();
}

void MainPresenter::menInfoFileClick() {
    if (runActive())
        return; // the header and image index belong to the running worker
    const std::string path = view_.chooseFile();
    if (path.empty() || !isExistingFile(path))
        return;
    try {
        readImageFileHeader(path);
    } catch (const std::exception& e) {
        view_.showError(e.what());
        return;
    }
    view_.showOverview();
}

// ---------------------------------------------------------------- closing

bool MainPresenter::FormCloseQuery() {
    const auto question = closeQuestion(runActive());
    return !question || view_.ask(*question);
}

// True tells the window to close. A refused question leaves everything running, and a second
// request during closing is turned down.
bool MainPresenter::closeRequested() {
    if (closing_ || !FormCloseQuery())
        return false;
    // Set before the wait, so WMUser ignores whatever the ending worker still sends.
    closing_ = true;
    stopWorkers();
    saveReportOnClose();
    return true;
}

void MainPresenter::saveReportOnClose() {
    if (reportPath_.empty())
        return;
    if (const auto failure = saveReport(reportPath_, view_.reportLines()))
        view_.showError(*failure);
}

// Asks no question, unlike closeRequested, and does nothing at all when no run is active.
void MainPresenter::sessionEnding(const std::function<bool()>& deliverNext) {
    if (!runActive())
        return;
    gCancel = true;
    // Delivers messages one by one until the run has ended or deliverNext returns false. closing_
    // must stay unset until then, because WMUser would drop the very messages that end the run.
    while (runActive() && deliverNext()) {
    }
    closing_ = true;
    stopWorkers();
    saveReportOnClose();
}

// Blocks the calling thread until the workers are gone. Without the flag it would wait for the
// whole update.
void MainPresenter::stopWorkers() {
    if (runActive())
        gCancel = true;
    TCommThread::waitForAllWorkers();
}

// ---------------------------------------------------------------- messages

void MainPresenter::WMUser(int32_t code, int32_t value) {
    if (!closing_)
        runControl_.handle(code, value);
}

void MainPresenter::WMDeviceChange(const DeviceChangeMessage& msg) {
    // The prefix picks the free function; the bare name would mean this method.
    lumbra::WMDeviceChange(view_.portBox(), msg);
}

} // namespace lumbra
