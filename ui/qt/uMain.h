// TfrmMain: the main window. It reads the start-up configuration, fills the port box,
// starts, cancels and ends runs, and turns the worker's notifications into texts.
#pragma once
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "ui/MainWindowOps.h"
#include "ui/Settings.h"
#include "ui/uPortList.h"
#include "ui/uRunControl.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class ComboPortBox;
class TfrmInfo;
class TfrmMessage;
class TfrmProtocol;

// What the window takes from its surroundings at start-up.
struct MainEnvironment {
    std::vector<std::string> parameters;    // the command line, program path excluded
    const UserSettings* settings = nullptr; // nullptr: this user's settings
    PortEventSource* portEvents = nullptr;  // nullptr: the platform's port events
};

class TfrmMain : public QMainWindow, public MainWindowOps {
    Q_OBJECT
public:
    explicit TfrmMain(const MainEnvironment& environment);
    ~TfrmMain() override;

    // The secondary windows, created after the main window.
    void setForms(TfrmInfo* info, TfrmProtocol* protocol, TfrmMessage* message);
    TfrmInfo* frmInfo() const { return info_; }
    TfrmProtocol* frmProtocol() const { return protocol_; }
    TfrmMessage* frmMessage() const { return message_; }

    bool runActive() const { return runControl_.running(); }
    // "Lumbra Firmware Update" while idle, the percentage during a run.
    QString applicationTitle() const { return applicationTitle_; }
    QString statusText() const;
    // The receiver handle workers post their notifications to.
    int32_t receiverHandle() const { return FhWindow; }

    // Starts a new run; back to the idle state.
    void startRun(TCmd cmd);
    void endRun();
    // A worker's notification, on the window thread in posting order.
    void WMUser(int32_t code, int32_t value);
    // A port arrival or removal.
    void WMDeviceChange(const DeviceChangeMessage& msg);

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

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void createComponents();
    QWidget* createPanel();
    void createMenu();
    void FormCreate(const MainEnvironment& environment);
    void placeButtonsByFileMode();
    void fillPortBox();
    void centreOnScreen();

    bool FormCloseQuery();
    void btnProgClick();
    void btnFileClick();
    void btnCancelClick();
    void btnCloseClick();
    void menFileExitClick();
    void menInfoFirmwareClick();
    void menInfoFileClick();
    void ApplicationEvents1Idle();
    void WMMove();
    // Ends a run still going when the window goes: cancels it and waits for its worker.
    void stopWorkers();
    // Writes the report to the file of the "report:" option, if one was given.
    void saveReportOnClose();

    // Components
    QLabel* Label1 = nullptr;
    QComboBox* cbxPort = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnProg = nullptr;
    QPushButton* btnFile = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* chkReadInfoOnly = nullptr;
    QLabel* StatusBar1Text = nullptr;
    QMenu* menInfo = nullptr;
    QAction* menInfoFirmware = nullptr;
    QAction* menInfoFile = nullptr;
    QAction* menFileExit = nullptr;

    // Secondary windows
    TfrmInfo* info_ = nullptr;
    TfrmProtocol* protocol_ = nullptr;
    TfrmMessage* message_ = nullptr;

    int32_t FhWindow;
    RunControl runControl_;
    QString openDialogDir_;
    QString applicationTitle_;
    QString reportPath_; // "report:" option; empty: the report is not saved on close
    bool busyCursor_ = false;
    bool idleDone_ = false;
    bool shownBefore_ = false;
    bool closing_ = false;
    std::unique_ptr<PortEventSource> ownPortEvents_;
    std::unique_ptr<ComboPortBox> portBox_;
};
