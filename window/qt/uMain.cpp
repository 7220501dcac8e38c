/*
 * Turns the operator's actions and a worker's notifications into calls on the presenter, and
 * carries out the presenter's orders on the Qt controls. A notification is posted as an event,
 * reaches customEvent() in the window's thread and goes on to presenter_.WMUser(). The constructor
 * builds the controls first and starts the presenter after that. setForms() supplies the secondary
 * windows later; until then their pointers are null, and calls that need them do nothing or fall
 * back. Moves of the main window and its first show also place the report window.
 */
#include "window/qt/uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "operator/FormDesign.h"
#include "window/qt/DesktopSessionGuard.h"
#include "window/qt/WindowHints.h"
#include "window/qt/uDialogs.h"
#include "window/qt/uInfo.h"
#include "window/qt/uMessage.h"
#include "window/qt/uPortListQt.h"
#include "window/qt/uProtocol.h"

namespace lumbra {

namespace {

using namespace mainDesign;

// A tool tip shows a text as it is: one that Qt would take for markup is given as its plain
// text's rendering (a status text may name a port).
QString plainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

// A worker's notification on its way to the window thread.
class NotificationEvent : public QEvent {
public:
    static QEvent::Type type() {
        // Registered once, on the first call; a static local is initialised by one thread only,
        // even if a worker and the window ask at the same time.
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    NotificationEvent(int32_t code, int32_t value) : QEvent(type()), code_(code), value_(value) {}
    int32_t code_;
    int32_t value_;
};

// Enter on the focused button presses it, as Space does; no button is pressed by Enter elsewhere.
QPushButton* makeButton(const QString& caption, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(true);
    return button;
}

} // namespace

TfrmMain::TfrmMain(const MainEnvironment& environment)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      presenter_(
          *this,
          [this](int32_t code, int32_t value) {
              // postEvent() may be called from any thread and takes ownership of the event, which
              // Qt deletes after delivery. The caller does not wait for the window to handle it.
              QCoreApplication::postEvent(this, new NotificationEvent(code, value));
          },
          desktopSessionGuard(*this)) {
    setObjectName(QStringLiteral("frmMain"));
    // The controls must exist before FormCreate(), because the presenter started there works
    // through this object's view methods, which use them without a null test.
    createComponents();
    FormCreate(environment);
}

TfrmMain::~TfrmMain() {
    // The override cursor belongs to the whole application, so one left set would stay after this
    // window is gone.
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
}

void TfrmMain::setForms(TfrmInfo* info, TfrmProtocol* protocol, TfrmMessage* message) {
    info_ = info;
    protocol_ = protocol;
    message_ = message;
}

// ---------------------------------------------------------------- components

void TfrmMain::createComponents() {
    createMenu();
    setCentralWidget(createPanel());
    StatusBar1Text = new QLabel(this);
    StatusBar1Text->setObjectName(QStringLiteral("StatusBar1Text"));
    StatusBar1Text->setTextFormat(Qt::PlainText); // status texts name ports
    // Long texts are clipped; the hint shows them whole.
    StatusBar1Text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(StatusBar1Text, 1);
}

void TfrmMain::createMenu() {
    menInfo = menuBar()->addMenu(QStringLiteral("Info"));
    menInfo->setObjectName(QStringLiteral("menInfo"));
    menInfoFirmware =
        menInfo->addAction(QStringLiteral("Firmware"), this, [this] { presenter_.menInfoFirmwareClick(); });
    menInfoFirmware->setObjectName(QStringLiteral("menInfoFirmware"));
    menInfoFile = menInfo->addAction(QStringLiteral("File version"), this, [this] { presenter_.menInfoFileClick(); });
    menInfoFile->setObjectName(QStringLiteral("menInfoFile"));
    menInfo->addSeparator()->setObjectName(QStringLiteral("N1"));
    menFileExit = menInfo->addAction(QStringLiteral("Exit"), this, &QWidget::close);
    menFileExit->setObjectName(QStringLiteral("menFileExit"));
}

QWidget* TfrmMain::createPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedSize(designPx(this, cPanelWidth, cDpi), designPx(this, cPanelHeight, cDpi));

    auto* line = new QFrame(panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    Label1 = new QLabel(QStringLiteral("Comport:"), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbxPort = new QComboBox(panel);
    cbxPort->setObjectName(QStringLiteral("cbxPort"));
    cbxPort->setEditable(true);
    cbxPort->setInsertPolicy(QComboBox::NoInsert);
    cbxPort->setFixedWidth(designPx(this, cPortBoxWidth, cDpi));
    Label1->setBuddy(cbxPort);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(Label1);
    portRow->addStretch();
    portRow->addWidget(cbxPort);

    ProgressBar1 = new QProgressBar(panel);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedSize(designPx(this, cProgressWidth, cDpi), designPx(this, cProgressHeight, cDpi));

    btnProg = makeButton(QStringLiteral("Update"), QStringLiteral("btnProg"), panel);
    btnFile = makeButton(QStringLiteral("File"), QStringLiteral("btnFile"), panel);
    btnClose = makeButton(QStringLiteral("Close"), QStringLiteral("btnClose"), panel);
    btnCancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("btnCancel"), panel);
    const int buttonHeight = designPx(this, cButtonHeight, cDpi);
    for (QPushButton* button : {btnProg, btnFile, btnClose, btnCancel})
        button->setFixedHeight(buttonHeight);
    btnClose->setFixedWidth(designPx(this, cButtonWidth, cDpi));
    // Cancel takes Close's place during a run: both stand at the row's end with equal width, and
    // setRunningControls() shows one and hides the other. setFixedWidth() resizes at once, so
    // width() is already right here, before any layout has run.
    btnCancel->setFixedWidth(btnClose->width());
    btnCancel->hide();
    connect(btnProg, &QPushButton::clicked, this, [this] { presenter_.btnProgClick(); });
    connect(btnFile, &QPushButton::clicked, this, [this] { presenter_.btnFileClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnCancel, &QPushButton::clicked, this, [this] { presenter_.btnCancelClick(); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(0);
    buttonRow->addWidget(btnProg);
    buttonRow->addSpacing(designPx(this, cFileButtonGap, cDpi));
    buttonRow->addWidget(btnFile);
    buttonRow->addStretch();
    buttonRow->addWidget(btnClose);
    buttonRow->addWidget(btnCancel);

    chkReadInfoOnly = new QCheckBox(QStringLiteral("Read info only"), panel);
    chkReadInfoOnly->setObjectName(QStringLiteral("chkReadInfoOnly"));

    auto* layout = new QVBoxLayout(panel);
    const int margin = designPx(this, cPanelMargin, cDpi);
    layout->setContentsMargins(margin, 0, margin, margin / 2);
    layout->addWidget(line);
    layout->addStretch(1);
    layout->addLayout(portRow);
    layout->addStretch(1);
    layout->addWidget(ProgressBar1);
    layout->addStretch(1);
    layout->addLayout(buttonRow);
    layout->addStretch(1);
    layout->addWidget(chkReadInfoOnly);
    return panel;
}

// ---------------------------------------------------------------- start-up

void TfrmMain::FormCreate(const MainEnvironment& environment) {
    setWindowTitle(QString::fromLatin1(cAppTitle));
    menInfo->setTitle(QString::fromLatin1(cInfoMenuCaption));
    openDialogDir_ = QCoreApplication::applicationDirPath();

    // A platform source made here is held by a member, because the watcher below is given a
    // reference to it and outlives this function.
    if (!environment.portEvents)
        ownPortEvents_ = defaultPortEvents();
    PortEventSource& events = environment.portEvents ? *environment.portEvents : *ownPortEvents_;
    // Must exist before the presenter starts: portBox() dereferences it without a test.
    portBox_ = std::make_unique<ComboPortBox>(*cbxPort);
    new PortListWatcher(
        events, [this](const DeviceChangeMessage& msg) { presenter_.WMDeviceChange(msg); }, this);

    // Default settings live only until this function returns, so the presenter must take what it
    // needs from them during its FormCreate().
    const std::unique_ptr<UserSettings> userSettings = environment.settings ? nullptr : defaultUserSettings();
    presenter_.FormCreate(environment.parameters, environment.settings ? *environment.settings : *userSettings);
    // Measured after the presenter's start-up, so that optional controls hidden by then take no
    // room. Centring follows because it needs the final size.
    setFixedSize(sizeHint());
    centreOnScreen();
    QTimer::singleShot(0, this, [this] { presenter_.ApplicationEvents1Idle(); });
}

void TfrmMain::showOptionalControls(bool fileControls, bool infoOnlyBox) {
    // Cleared even when the box gets hidden, so that infoOnlyChecked() does not report a tick the
    // operator cannot see.
    chkReadInfoOnly->setChecked(false);
    chkReadInfoOnly->setVisible(infoOnlyBox);
    menInfoFile->setVisible(fileControls);
    btnFile->setVisible(fileControls);
    const int closeWidth = btnClose->width();
    // Update shares Close's width with File when the file controls are shown: a Close width of 75
    // gives each 75 / 2 = 37 pixels. Without them Update takes all 75.
    btnProg->setFixedWidth(fileControls ? closeWidth / 2 : closeWidth);
    btnFile->setFixedWidth(closeWidth / 2);
}

void TfrmMain::showPorts(const std::vector<std::string>& items, const std::string& text) {
    cbxPort->clear();
    for (const std::string& port : items)
        cbxPort->addItem(QString::fromStdString(port));
    const QString qtext = QString::fromStdString(text);
    // findText() gives -1 for a port that is not in the list, and setting that index empties the
    // edit field. The text is therefore written last, so that an unlisted port still shows.
    cbxPort->setCurrentIndex(cbxPort->findText(qtext));
    cbxPort->setEditText(qtext);
}

PortBox& TfrmMain::portBox() {
    return *portBox_;
}

void TfrmMain::centreOnScreen() {
    // Shifts the position by the distance between the two centres: with the free area's centre at
    // (960, 540), the frame's at (200, 150) and the window at (0, 0), it moves to (760, 390).
    // Without a screen the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
}

void TfrmMain::showReportWindow() {
    if (protocol_)
        protocol_->show();
}

// ---------------------------------------------------------------- dialogs

bool TfrmMain::ask(const Question& question) {
    return askConfirm(this, QString::fromStdString(question.text()), question.yesIsDefault);
}

std::string TfrmMain::chooseFile() {
    return currentDialogs().openFileName(this, openDialogDir_).toStdString();
}

void TfrmMain::showError(const std::string& text) {
    // The qualification picks the free function; the bare name would find this member first.
    lumbra::showError(this, QString::fromStdString(text));
}

void TfrmMain::showOverview() {
    if (!info_)
        return;
    const QRect frame = outerGeometry(*this);
    info_->Execute(frame.left(), frame.top(), frame.width() * 3 / 2, frame.height());
}

std::vector<std::string> TfrmMain::reportLines() const {
    return protocol_ ? protocol_->reportLines() : std::vector<std::string>{};
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The Close button, the Exit entry and closeWindow() all end up here, so the presenter can
    // refuse each of them; an event left unaccepted keeps the window open.
    event->setAccepted(presenter_.closeRequested());
}

// Called while a notification is handled: the close follows once that is done.
void TfrmMain::closeWindow() {
    QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmMain::deliverPendingNotifications() {
    // Handles at once the notifications already queued for this window, without waiting for the
    // event loop. Naming the receiver and the type leaves other queued events where they are. It
    // must run in the window's thread, as Qt requires for posted events.
    QCoreApplication::sendPostedEvents(this, NotificationEvent::type());
}

// ---------------------------------------------------------------- messages

void TfrmMain::customEvent(QEvent* event) {
    if (event->type() != NotificationEvent::type())
        return QMainWindow::customEvent(event);
    const auto* notification = static_cast<NotificationEvent*>(event);
    presenter_.WMUser(notification->code_, notification->value_);
}

void TfrmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    WMMove();
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    requestDecoration(*this, {WindowBorder::fixedSingle, true, false, true});
    // Only the first show fits the report window; a show event after minimising does not repeat
    // it. setForms() has to run before that first show, or the fit never takes place.
    if (!shownBefore_ && protocol_)
        protocol_->fitToMainWindow();
    shownBefore_ = true;
}

void TfrmMain::WMMove() {
    if (protocol_)
        protocol_->dockUnder(outerGeometry(*this));
}

// ---------------------------------------------------------------- MainWindowOps

void TfrmMain::addReport(const std::string& text) {
    if (protocol_)
        protocol_->Add(text);
}

void TfrmMain::setStatus(const std::string& text) {
    const QString qtext = QString::fromStdString(text);
    StatusBar1Text->setText(qtext);
    StatusBar1Text->setToolTip(plainToolTip(qtext));
    statusBar()->setToolTip(plainToolTip(qtext));
}

QString TfrmMain::statusText() const {
    return StatusBar1Text->text();
}

void TfrmMain::showNotice(const std::string& text) {
    const QRect frame = outerGeometry(*this);
    // showMsg() lays the notice inside this rectangle and returns once it is closed. Without the
    // notice window a plain message box takes over, so the text is not lost.
    if (message_)
        message_->showMsg(text, frame.left(), frame.top(), frame.width(), frame.height());
    else
        showMessage(nullptr, QString::fromStdString(text));
}

void TfrmMain::setProgressPosition(int percent) {
    ProgressBar1->setValue(percent);
}

int TfrmMain::progressPosition() const {
    return ProgressBar1->value();
}

void TfrmMain::setApplicationTitle(const std::string& title) {
    applicationTitle_ = QString::fromStdString(title);
    // The task list shows the main window's own title, so the title carries the percentage of a
    // run. The application display name stays unset: Qt would append it to every window's title.
    setWindowTitle(QString::fromStdString(mainWindowTitle(title)));
}

void TfrmMain::alertSound() {
    QApplication::beep();
}

void TfrmMain::blockingWait(uint32_t ms) {
    // Puts the calling thread to sleep: called from the window's thread, it stops painting, input
    // and queued notifications until the time is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string TfrmMain::portText() const {
    return cbxPort->currentText().toStdString();
}

void TfrmMain::clearReport() {
    if (protocol_)
        protocol_->Clear();
}

void TfrmMain::setRunningControls(bool running) {
    btnProg->setEnabled(!running);
    btnFile->setEnabled(!running);
    menInfoFile->setEnabled(!running);
    btnClose->setVisible(!running);
    btnCancel->setVisible(running);
    cbxPort->setEnabled(!running);
    // Override cursors form a stack, so each push needs exactly one pop. busyCursor_ remembers
    // whether this window's cursor is on it: the calls true, true, false push once and pop once,
    // where pushing each time would leave the wait cursor behind.
    if (running != busyCursor_) {
        if (running)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
        busyCursor_ = running;
    }
}

bool TfrmMain::infoOnlyChecked() const {
    return chkReadInfoOnly->isChecked();
}

} // namespace lumbra
