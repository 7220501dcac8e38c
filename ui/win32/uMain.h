// TfrmMain: the native main window. It reads the start-up configuration, fills the port box,
// starts, cancels and ends runs, and hands the worker's notifications to the shared handler.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/MainWindowOps.h"
#include "ui/Settings.h"
#include "ui/uPortList.h"
#include "ui/uRunControl.h"
#include "ui/win32/Win32Ui.h"

class TfrmInfo;
class TfrmMessage;
class TfrmProtocol;

class TfrmMain : public Form, public MainWindowOps {
public:
    // parameters: the command line, program path excluded.
    TfrmMain(const std::vector<std::string>& parameters, const UserSettings& settings);
    ~TfrmMain() override;

    // The secondary windows, created after the main window.
    void createForms();

    bool runActive() const { return runControl_ && runControl_->running(); }

    void startRun(TCmd cmd);
    void endRun();

    // MainWindowOps
    void addReport(const std::string& text) override;
    void setStatus(const std::string& text) override;
    void showNotice(const std::string& text) override;
    void setProgressPosition(int percent) override;
    int progressPosition() const override;
    void setApplicationTitle(const std::string& title) override;
    void alertSound() override;
    void blockingWait(uint32_t ms) override;
    std::string portText() const override;
    void clearReport() override;
    void setRunningControls(bool running) override;
    bool infoOnlyChecked() const override;

private:
    class ComboPortBox;

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void createComponents(int dpi);
    HMENU createMenu() const;
    void FormCreate(const std::vector<std::string>& parameters, const UserSettings& settings);
    void layout(int dpi);
    void fillPortBox();
    void centreOnScreen();
    void onCommand(int id);

    bool FormCloseQuery();
    void btnProgClick();
    void btnFileClick();
    void btnCancelClick();
    void menInfoFirmwareClick();
    void menInfoFileClick();
    void ApplicationEvents1Idle();
    void WMUser(int32_t code, int32_t value);
    void WMDeviceChange(WPARAM event, LPARAM header);
    void WMMove();
    void WMDpiChanged(int dpi, const RECT& suggested);
    void close();
    // Ends a run still going when the window goes: cancels it and waits for its worker.
    void stopWorkers();
    // Writes the report to the file of the "report:" option, if one was given.
    void saveReportOnClose();

    // Components
    HWND Bevel1 = nullptr;
    HWND Label1 = nullptr;
    HWND cbxPort = nullptr;
    HWND ProgressBar1 = nullptr;
    HWND btnProg = nullptr;
    HWND btnFile = nullptr;
    HWND btnClose = nullptr;
    HWND btnCancel = nullptr;
    HWND chkReadInfoOnly = nullptr;
    HWND StatusBar1 = nullptr;
    HMENU menInfo = nullptr;

    // Secondary windows
    std::unique_ptr<TfrmInfo> info_;
    std::unique_ptr<TfrmProtocol> protocol_;
    std::unique_ptr<TfrmMessage> message_;

    int32_t FhWindow = 0;
    std::unique_ptr<RunControl> runControl_;
    std::unique_ptr<ComboPortBox> portBox_;
    std::wstring openDialogDir_;
    std::string reportPath_;   // "report:" option; empty: the report is not saved on close
    HWND lastFocus_ = nullptr; // the control to focus when the window is activated again
    bool idleDone_ = false;
    bool closing_ = false;
};
