/*
 * Turns the operator's clicks, close requests and the worker's notifications into calls on the run
 * control and the view. Workers post to the registered receiver, the window queues what it
 * delivers, and WMUser handles it on the window thread. The state close_ links the flows: it moves
 * from open to closed directly when idle, or by way of afterTheRun when a run must end first. Both
 * runs and closing depend on it, since no run is started from a click once a close is decided.
 */
#include "operator/MainPresenter.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/Clock.h"
#include "engine/Notify.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "operator/ReportFile.h"
#include "operator/uStartup.h"
#include "operator/uWinTools1V4.h"

namespace lumbra {

namespace {

// Start-up option that puts a port name into the port box.
const std::string cPortOption = "port:";
// Start-up option naming a file the report is saved to when the window closes.
const std::string cReportOption = "report:";

// The path's bytes are taken as UTF-8. A lookup error counts as no file instead of throwing.
bool isExistingFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
}

int32_t registerDelivery(MainPresenter::Deliver deliver) {
    return registerReceiver([deliver = std::move(deliver)](uint32_t msg, int32_t code, int32_t value) {
        if (msg == WM_USER)
            deliver(code, value);
    });
}

} // namespace

// The view as the run control and the notification handler drive it. A run that ends after
// the close question shows no notice, since the window goes.
class MainPresenter::RunOps final : public MainWindowOps {
public:
    RunOps(MainView& view, const MainPresenter& presenter) : view_(view), presenter_(presenter) {}

    void addReport(const std::string& text) override { view_.addReport(text); }
    void setStatus(const std::string& text) override { view_.setStatus(text); }
    void showNotice(const std::string& text) override {
        if (!presenter_.closing())
            view_.showNotice(text);
    }
    void setProgressPosition(int percent) override { view_.setProgressPosition(percent); }
    int progressPosition() const override { return view_.progressPosition(); }
    std::string portText() const override { return view_.portText(); }
    void setApplicationTitle(const std::string& title) override { view_.setApplicationTitle(title); }
    void alertSound() override { view_.alertSound(); }
    void blockingWait(uint32_t ms) override { view_.blockingWait(ms); }
    void clearReport() override { view_.clearReport(); }
    void setRunningControls(bool running) override { view_.setRunningControls(running); }
    bool infoOnlyChecked() const override { return view_.infoOnlyChecked(); }
    void reportPortReason(const PortError& error) override { view_.reportPortReason(error); }

private:
    MainView& view_;
    const MainPresenter& presenter_;
};

// Members are initialized in the order the class declares them: FhWindow and runOps_ must stay
// ahead of runControl_, which is built from both. RunOps gets a reference to this unfinished
// object and only stores it.
MainPresenter::MainPresenter(MainView& view, Deliver deliver, std::unique_ptr<SessionGuard> guard)
    : view_(view), guard_(std::move(guard)), FhWindow(registerDelivery(std::move(deliver))),
      runOps_(std::make_unique<RunOps>(view, *this)), runControl_(*runOps_, FhWindow) {
    runControl_.setSessionGuard(guard_.get());
}

// The workers are waited for first, because they post to the receiver that is then unregistered.
MainPresenter::~MainPresenter() {
    stopWorkers();
    unregisterReceiver(FhWindow);
}

// ---------------------------------------------------------------- start-up

void MainPresenter::FormCreate(const std::vector<std::string>& parameters, const UserSettings& settings) {
    // This comes first because it is the only step given the command line, from which the options
    // below are read.
    const bool internalMode = configureStartup(parameters, settings);
    view_.showOptionalControls(gFileMode > cFileModeInternal, gInfoOnlyAllowed && internalMode);
    reportPath_ = getOption(cReportOption, "");

    std::vector<std::string> ports;
    fillPortList(ports);
    // A port named by the option wins even when it is not in the list; otherwise the first port
    // found is used, and with no ports the text stays empty.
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
    // Set before the window is shown, so an idle call arriving meanwhile does not show it again.
    idleDone_ = true;
    if (gFileMode > cFileModeNormal)
        view_.showReportWindow();
}

// ---------------------------------------------------------------- operator actions

void MainPresenter::btnProgClick() {
    if (runActive() || closing())
        return;
    // Without a question the run starts at once; a refused one leaves the image source untouched.
    if (const auto question = updateQuestion(gFormatMemory, gFileMode); question && !view_.ask(*question))
        return;
    runControl_.prepareImageSource("");
    runControl_.beginRun(tCMD0);
}

void MainPresenter::btnFileClick() {
    if (runActive() || closing())
        return;
    const std::string path = view_.chooseFile();
    if (path.empty())
        return;
    try {
        // Preparing comes before beginRun, so a file that throws here is shown as an error and no
        // run starts.
        runControl_.prepareImageSource(path);
    } catch (const std::exception& e) {
        view_.showError(e.what());
        return;
    }
    runControl_.beginRun(tCMD0);
}

void MainPresenter::btnCancelClick() {
    // This only asks the worker to stop; the run counts as active until its end has been handled.
    if (runActive())
        requestCancel();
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

bool MainPresenter::closeRequested() {
    // Once the close is decided nothing is asked again: the answer is false while the run is
    // ending and true once closed.
    if (close_ != CloseState::open)
        return close_ == CloseState::closed;
    if (!FormCloseQuery())
        return false;
    // The run may have ended while the question was open.
    if (runActive()) {
        cancelForClose();
        return false;
    }
    // Set before saving, so a close request that arrives while a save error is shown gets true and
    // does not save twice.
    close_ = CloseState::closed;
    saveReportOnClose();
    return true;
}

// The state changes first, so that RunOps holds back notices from here on. Restarts are stopped
// before the cancel, so that the ending run is not followed by another.
void MainPresenter::cancelForClose() {
    close_ = CloseState::afterTheRun;
    runControl_.stopRestarts();
    requestCancel();
}

void MainPresenter::closeAfterTheRun() {
    // Must precede closeWindow, whose own close comes back to closeRequested and needs true there.
    close_ = CloseState::closed;
    saveReportOnClose();
    view_.closeWindow();
}

void MainPresenter::saveReportOnClose() {
    if (reportPath_.empty())
        return;
    if (const auto failure = saveReport(reportPath_, view_.reportLines()))
        view_.showError(*failure);
}

// The process ends once this returns: the worker's final notification is taken from the
// window's queue here, not left to the event loop.
void MainPresenter::sessionEnding() {
    if (!runActive())
        return;
    cancelForClose();
    // Waiting first means that the worker has posted its last notification before the queue is
    // emptied. WMUser then handles it, and at the run's end saves the report and closes the
    // window.
    TCommThread::waitForAllWorkers();
    view_.deliverPendingNotifications();
}

void MainPresenter::endedFromOutside() {
    if (runActive())
        return sessionEnding(); // the run's final notification saves the report
    // Already closed means that the report was dealt with on the way there.
    if (close_ == CloseState::closed)
        return;
    close_ = CloseState::closed;
    saveReportOnClose();
}

void MainPresenter::stopWorkers() {
    if (runActive())
        requestCancel();
    TCommThread::waitForAllWorkers();
}

// ---------------------------------------------------------------- messages

void MainPresenter::WMUser(int32_t code, int32_t value) {
    if (close_ == CloseState::closed)
        return;
    runControl_.handle(code, value);
    // Checked after handle, since handling the notification is what can end the run.
    if (close_ == CloseState::afterTheRun && !runActive())
        closeAfterTheRun();
}

void MainPresenter::WMDeviceChange(const DeviceChangeMessage& msg) {
    // The qualified name reaches the free function; a plain WMDeviceChange would find this member
    // instead.
    lumbra::WMDeviceChange(view_.portBox(), msg);
}

} // namespace lumbra
