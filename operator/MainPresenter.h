// MainPresenter: the main window's flows, written once for every window. It reads the
// start-up configuration, fills the port box, starts, cancels and ends runs through its
// RunControl, asks the questions, and saves the report on close. The window (a MainView)
// only draws and forwards its clicks, its close requests and the worker's notifications.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operator/MainView.h"
#include "operator/SessionGuard.h"
#include "operator/Settings.h"
#include "operator/uPortList.h"
#include "operator/uRunControl.h"

namespace lumbra {

inline constexpr const char* cInfoMenuCaption = "Info v2021-11-02";

class MainPresenter {
public:
    // Hands a worker's notification (code, value) over to the window thread; called on the
    // worker's thread, so it only queues.
    using Deliver = std::function<void(int32_t code, int32_t value)>;

    // Registers the receiver the workers post to; only their WM_USER messages are delivered.
    // guard: held during every run (nullptr: none).
    MainPresenter(MainView& view, Deliver deliver, std::unique_ptr<SessionGuard> guard = nullptr);
    // Ends a run still going (cancels it and waits for its worker), then unregisters.
    ~MainPresenter();
    MainPresenter(const MainPresenter&) = delete;
    MainPresenter& operator=(const MainPresenter&) = delete;

    // Start-up: options and internal mode, optional controls, port box, status, idle state.
    // parameters: the command line, program path excluded.
    void FormCreate(const std::vector<std::string>& parameters, const UserSettings& settings);
    // The first idle moment after start-up: the report window is shown in file modes 1 and 2.
    void ApplicationEvents1Idle();

    void btnProgClick();
    void btnFileClick();
    void btnCancelClick();
    void menInfoFirmwareClick();
    void menInfoFileClick();
    // Any close of the main window (Close, Exit, close box, Alt+F4); true when the window goes
    // now. Idle: saves the report. During a run it asks first; on "Yes" it asks the worker to
    // cancel as Cancel does and returns false: once the worker's final notification is
    // handled, the report is saved with it and the view asked to close (closeWindow), after
    // which this returns true. A request while the run ends does nothing.
    bool closeRequested();

    // The system asks whether the session may end: not while a run is active.
    bool sessionEndAllowed() const { return !runActive(); }
    // The session ends although a run is active: cancels it the way Cancel does and returns
    // once the worker's final notification is handled and the report saved.
    void sessionEnding();
    // The program is ended from outside (a shutdown, the session's end, an interrupt) and goes
    // once this returns: a run is cancelled as at the session's end; the report is saved as on
    // close, idle too, and nothing is asked.
    void endedFromOutside();

    // A notification the worker posted, on the window thread in posting order; ignored once
    // the window is closed.
    void WMUser(int32_t code, int32_t value);
    // A port arrival or removal.
    void WMDeviceChange(const DeviceChangeMessage& msg);

    bool runActive() const { return runControl_.running(); }
    // The close is decided: the window goes now or once the run has ended.
    bool closing() const { return close_ != CloseState::open; }
    // The receiver handle the workers post their notifications to.
    int32_t receiverHandle() const { return FhWindow; }

private:
    enum class CloseState { open, afterTheRun, closed };
    class RunOps;

    bool FormCloseQuery();
    // Cancels the run as Cancel does; no restart follows, and its end closes the window.
    void cancelForClose();
    void closeAfterTheRun();
    void stopWorkers();
    // Writes the report to the file of the "report:" option, if one was given.
    void saveReportOnClose();

    MainView& view_;
    std::unique_ptr<SessionGuard> guard_;
    int32_t FhWindow;
    std::unique_ptr<RunOps> runOps_; // the view as the run control drives it
    RunControl runControl_;
    std::string reportPath_; // "report:" option; empty: the report is not saved on close
    bool idleDone_ = false;
    CloseState close_ = CloseState::open;
};

} // namespace lumbra
