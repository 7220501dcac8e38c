// TfrmMain: the native main window, a view of MainPresenter. It draws the controls, forwards
// the operator's clicks and close requests and the worker's notifications to the presenter,
// and carries out what the presenter and the notification handler ask of it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "operator/MainPresenter.h"
#include "operator/MainView.h"
#include "operator/Settings.h"
#include "operator/uPortList.h"
#include "window/win32/Win32Ui.h"

namespace lumbra {

class TfrmInfo;
class TfrmMessage;
class TfrmProtocol;

class TfrmMain : public Form, public MainView {
public:
    // parameters: the command line, program path excluded.
    TfrmMain(const std::vector<std::string>& parameters, const UserSettings& settings);
    ~TfrmMain() override;

    // The secondary windows, created after the main window.
    void createForms();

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

    // MainView
    bool ask(const Question& question) override;
    std::string chooseFile() override;
    void showError(const std::string& text) override;
    void showOverview() override;
    void showReportWindow() override;
    std::vector<std::string> reportLines() const override;
    void showOptionalControls(bool fileControls, bool infoOnlyBox) override;
    void showPorts(const std::vector<std::string>& items, const std::string& text) override;
    PortBox& portBox() override;
    void closeWindow() override;
    void deliverPendingNotifications() override;

private:
    class ComboPortBox;
    class NotificationReceiver;

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void createComponents(int dpi);
    HMENU createMenu() const;
    void FormCreate(const std::vector<std::string>& parameters, const UserSettings& settings);
    void layout(int dpi);
    void centreOnScreen();
    void onCommand(int id);
    // What the dialog manager asks on Enter: the focused push button, if one has the focus.
    LRESULT defaultButton() const;
    void close();
    void WMDeviceChange(WPARAM event, LPARAM header);
    void WMMove();
    void WMDpiChanged(int dpi, const RECT& suggested);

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

    std::unique_ptr<NotificationReceiver> receiver_;
    std::unique_ptr<ComboPortBox> portBox_;
    std::wstring openDialogDir_;
    HWND lastFocus_ = nullptr; // the control to focus when the window is activated again
    bool fileControls_ = false;
    // Last, so that it goes first: it ends a run still going while the window is whole.
    std::unique_ptr<MainPresenter> presenter_;
};

} // namespace lumbra
