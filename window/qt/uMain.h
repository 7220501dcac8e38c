// TfrmMain: the main window, a view of MainPresenter. It draws the controls, forwards the
// operator's clicks and close requests and the worker's notifications to the presenter, and
// carries out what the presenter and the notification handler ask of it.
#pragma once
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "operator/MainPresenter.h"
#include "operator/MainView.h"
#include "operator/Settings.h"
#include "operator/uPortList.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace lumbra {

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

class TfrmMain : public QMainWindow, public MainView {
    Q_OBJECT
public:
    explicit TfrmMain(const MainEnvironment& environment);
    ~TfrmMain() override;

    // The secondary windows, created after the main window.
    void setForms(TfrmInfo* info, TfrmProtocol* protocol, TfrmMessage* message);
    TfrmInfo* frmInfo() const { return info_; }
    TfrmProtocol* frmProtocol() const { return protocol_; }
    TfrmMessage* frmMessage() const { return message_; }

    bool runActive() const { return presenter_.runActive(); }
    // "Lumbra Firmware Update" while idle, the percentage during a run.
    QString applicationTitle() const { return applicationTitle_; }
    QString statusText() const;
    // The receiver handle workers post their notifications to.
    int32_t receiverHandle() const { return presenter_.receiverHandle(); }
    // The program is ended from outside (SIGTERM, SIGHUP, SIGINT): a run is cancelled through
    // its worker and ended with its final notification, the report saved as on close; the
    // program goes once this returns.
    void endedFromOutside() { presenter_.endedFromOutside(); }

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
    void centreOnScreen();
    void WMMove();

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

    QString openDialogDir_;
    QString applicationTitle_;
    bool busyCursor_ = false;
    bool shownBefore_ = false;
    std::unique_ptr<PortEventSource> ownPortEvents_;
    std::unique_ptr<ComboPortBox> portBox_;
    // Last, so that it goes first: it ends a run still going while the window is whole.
    MainPresenter presenter_;
};

} // namespace lumbra
