/*
 * Builds the native main window and turns its messages into runs, dialogs and port list updates.
 * The constructor creates the window, the notification receiver, the run control and the controls,
 * in that order, and then applies the start-up options. Worker notifications are posted to the
 * window as WM_USER and handed to the run control on the window's thread. The secondary windows
 * come later through createForms, so code that uses them tests for null first. Closing asks if a
 * run is active, stops the workers, saves the report and only then destroys the window.
 */
#include "ui/win32/uMain.h"

#include <commctrl.h>
#include <dbt.h>

#include <filesystem>

#include "engine/Notify.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "ui/FormDesign.h"
#include "ui/uNotifyHandler.h"
#include "ui/uStartup.h"
#include "ui/uWinTools1V4.h"
#include "ui/win32/CommandIds.h"
#include "ui/win32/uDialogs.h"
#include "ui/win32/uInfo.h"
#include "ui/win32/uMessage.h"
#include "ui/win32/uProtocol.h"

namespace {

using namespace mainDesign;

// Design measures for cDpi; layout scales them to the window's resolution, so none of them is a
// screen pixel count.
constexpr int cRowTop = 26;
constexpr int cLabelHeight = 20;
// A drop-down combo box counts its opened list in its height, hence the large value for a one-line
// box.
constexpr int cPortListHeight = 200;
constexpr int cProgressTop = 72;
constexpr int cButtonTop = 118;
constexpr int cCheckTop = 170;
constexpr int cCheckWidth = 250;
constexpr int cCheckHeight = 22;

const std::string cMenuCaption = "Info v2021-11-02";
// Start-up option that puts a port name into the port box.
const std::string cPortOption = "port:";
// Start-up option naming a file the report is saved to when the window closes.
const std::string cReportOption = "report:";

// The first moment the message queue is empty after start-up.
constexpr UINT cIdleMessage = WM_APP + 1;
constexpr UINT cDpiChanged = 0x02E0; // WM_DPICHANGED, Windows 8.1 and later

// GetModuleFileNameW cuts a path that doesn't fit and returns the full buffer size, so only a
// smaller length proves that the path is complete. A path of 300 characters fills the 260 of the
// first pass, and the second pass with 520 succeeds. A failed call returns 0 and ends the loop
// with an empty path.
std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path().wstring();
}

// The overload with an error code makes a missing or unreachable path give false instead of
// throwing.
bool isFile(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

} // namespace

// The port box as the device-change handling sees it.
class TfrmMain::ComboPortBox final : public PortBox {
public:
    explicit ComboPortBox(HWND box) : box_(box) {}

    // Emptying the box and clearing its selection both wipe the edit field, so the operator's text
    // is read first and put back last. A port that has just vanished from the list therefore stays
    // in the field.
    void setItems(const std::vector<std::string>& items) override {
        const std::string text = windowText(box_);
        SendMessageW(box_, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : items)
            SendMessageW(box_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
        SendMessageW(box_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        setWindowText(box_, text);
    }
    // Compares processes rather than windows, so a dialog of this program in front counts as
    // active too. Without a foreground window the id stays 0 and the answer is false.
    bool applicationActive() const override {
        DWORD process = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &process);
        return process == GetCurrentProcessId();
    }
    bool enabled() const override { return IsWindowEnabled(box_) != FALSE; }
    bool dropDownOpen() const override { return SendMessageW(box_, CB_GETDROPPEDSTATE, 0, 0) != FALSE; }
    void closeDropDown() override { SendMessageW(box_, CB_SHOWDROPDOWN, FALSE, 0); }
    void repaint() override { RedrawWindow(box_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }
    void openDropDown() override { SendMessageW(box_, CB_SHOWDROPDOWN, TRUE, 0); }

private:
    HWND box_;
};

TfrmMain::TfrmMain(const std::vector<std::string>& parameters, const UserSettings& settings) {
    createWindow(L"TfrmMain", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0, "Form1",
                 nullptr, createMenu());
    HWND window = hwnd_;
    // Posting returns at once, so a worker never waits for the window's thread, even while that
    // thread waits for the worker in stopWorkers. The lambda holds the plain window handle. The
    // code passes through uint32_t to avoid sign extension in a 64-bit WPARAM: -1 travels as
    // 0xFFFFFFFF and WMUser's caller casts it back to -1.
    FhWindow = registerReceiver([window](uint32_t msg, int32_t code, int32_t value) {
        if (msg == WM_USER)
            PostMessageW(window, WM_USER, static_cast<WPARAM>(static_cast<uint32_t>(code)), value);
    });
    runControl_ = std::make_unique<RunControl>(*this, FhWindow);
    createComponents(windowDpi(hwnd_));
    FormCreate(parameters, settings);
}

TfrmMain::~TfrmMain() {
    // The workers end before the receiver is unregistered, so none of them can still be notifying
    // it.
    stopWorkers();
    unregisterReceiver(FhWindow);
    setBusyCursor(false);
}

void TfrmMain::createForms() {
    info_ = std::make_unique<TfrmInfo>(hwnd_);
    protocol_ = std::make_unique<TfrmProtocol>(hwnd_);
    message_ = std::make_unique<TfrmMessage>(hwnd_);
    // Queued after the windows are made, so protocol_ exists when ApplicationEvents1Idle looks at
    // it.
    PostMessageW(hwnd_, cIdleMessage, 0, 0);
}

// ---------------------------------------------------------------- components

HMENU TfrmMain::createMenu() const {
    // The bar takes over the popup, and the window takes over the bar and destroys it at its end,
    // so neither handle is freed here.
    HMENU items = CreatePopupMenu();
    AppendMenuW(items, MF_STRING, idMenuFirmware, L"Firmware");
    AppendMenuW(items, MF_STRING, idMenuFileVersion, L"File version");
    AppendMenuW(items, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(items, MF_STRING, idMenuExit, L"Exit");
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(items), L"Info");
    return bar;
}

void TfrmMain::createComponents(int dpi) {
    menInfo = GetSubMenu(GetMenu(hwnd_), 0);
    Bevel1 = createControl(hwnd_, L"STATIC", "", WS_VISIBLE | SS_ETCHEDHORZ, -1, dpi);
    Label1 = createControl(hwnd_, L"STATIC", "Comport:", WS_VISIBLE | SS_LEFT, -1, dpi);
    cbxPort = createControl(hwnd_, L"COMBOBOX", "",
                            WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, idPort, dpi);
    ProgressBar1 = createControl(hwnd_, PROGRESS_CLASSW, "", WS_VISIBLE, -1, dpi);
    // The same scale as the percent values of setProgressPosition.
    SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, 100);
    btnProg = createControl(hwnd_, L"BUTTON", "Update", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, idProg, dpi);
    // Created without WS_VISIBLE, like Cancel and the check box: FormCreate and setRunningControls
    // decide when these three appear.
    btnFile = createControl(hwnd_, L"BUTTON", "File", WS_TABSTOP | BS_PUSHBUTTON, idFile, dpi);
    btnClose = createControl(hwnd_, L"BUTTON", "Close", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, idClose, dpi);
    btnCancel = createControl(hwnd_, L"BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, idCancel, dpi);
    chkReadInfoOnly = createControl(hwnd_, L"BUTTON", "Read info only", WS_TABSTOP | BS_AUTOCHECKBOX, idInfoOnly, dpi);
    StatusBar1 = createControl(hwnd_, STATUSCLASSNAMEW, "", WS_VISIBLE | SBARS_TOOLTIPS, idStatus, dpi);
}

void TfrmMain::layout(int dpi) {
    const auto px = [dpi](int design) { return designPx(design, cDpi, dpi); };
    const int panelWidth = px(cPanelWidth);
    const int margin = px(cPanelMargin);
    MoveWindow(Bevel1, 0, 0, panelWidth, 2, FALSE);
    MoveWindow(Label1, margin, px(cRowTop) + px(4), panelWidth - 2 * margin - px(cPortBoxWidth), px(cLabelHeight),
               FALSE);
    MoveWindow(cbxPort, panelWidth - margin - px(cPortBoxWidth), px(cRowTop), px(cPortBoxWidth), px(cPortListHeight),
               FALSE);
    MoveWindow(ProgressBar1, margin, px(cProgressTop), px(cProgressWidth), px(cProgressHeight), FALSE);

    const int closeWidth = px(cButtonWidth);
    const bool files = gFileMode > cFileModeInternal;
    // With files allowed, Update and File share the place of one button, each half as wide. A
    // scaled width of 101 gives 50 for each, as the division drops the remainder.
    const int progWidth = files ? closeWidth / 2 : closeWidth;
    MoveWindow(btnProg, margin, px(cButtonTop), progWidth, px(cButtonHeight), FALSE);
    MoveWindow(btnFile, margin + progWidth + px(cFileButtonGap), px(cButtonTop), closeWidth / 2, px(cButtonHeight),
               FALSE);
    MoveWindow(btnClose, panelWidth - margin - closeWidth, px(cButtonTop), closeWidth, px(cButtonHeight), FALSE);
    // Cancel covers the same rectangle as Close; setRunningControls shows only one of them at a
    // time.
    MoveWindow(btnCancel, panelWidth - margin - closeWidth, px(cButtonTop), closeWidth, px(cButtonHeight), FALSE);
    MoveWindow(chkReadInfoOnly, margin, px(cCheckTop), px(cCheckWidth), px(cCheckHeight), FALSE);

    // Client height: the panel's height plus the status bar's.
    SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    // The status bar sets its own height on WM_SIZE, so it is measured after that message and
    // before the outer size is worked out.
    const int statusHeight = rectHeight(outerRect(StatusBar1));
    const SIZE outer = outerSizeFor(hwnd_, panelWidth, px(cPanelHeight) + statusHeight);
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The client area has just changed, so the bar has to move to the new bottom edge.
    SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    // The moves above were made without repainting; this one call redraws the whole window.
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// ---------------------------------------------------------------- start-up

void TfrmMain::FormCreate(const std::vector<std::string>& parameters, const UserSettings& settings) {
    setWindowText(hwnd_, cAppTitle);
    ModifyMenuW(GetMenu(hwnd_), 0, MF_BYPOSITION | MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(menInfo),
                widen(cMenuCaption).c_str());
    DrawMenuBar(hwnd_);
    openDialogDir_ = programFolder();

    // This step receives the command line, so it comes before the options and mode flags are read
    // below.
    const bool internalMode = configureStartup(parameters, settings);
    SendMessageW(chkReadInfoOnly, BM_SETCHECK, BST_UNCHECKED, 0);
    // The box was unchecked just before, so while it is hidden infoOnlyChecked returns false.
    ShowWindow(chkReadInfoOnly, gInfoOnlyAllowed && internalMode ? SW_SHOW : SW_HIDE);
    reportPath_ = getOption(cReportOption, "");

    const bool files = gFileMode > cFileModeInternal;
    ShowWindow(btnFile, files ? SW_SHOW : SW_HIDE);
    // setRunningControls still addresses this entry later; for a deleted item EnableMenuItem
    // merely returns -1.
    if (!files)
        DeleteMenu(menInfo, idMenuFileVersion, MF_BYCOMMAND);
    // The button widths depend on gFileMode, so the layout waits until the start-up configuration
    // is done.
    layout(windowDpi(hwnd_));

    portBox_ = std::make_unique<ComboPortBox>(cbxPort);
    fillPortBox();

    setStatus(gFormatMemory ? "F" : "");
    // No run exists yet; the call is used to bring the buttons, port box and title into their idle
    // state.
    endRun();
    // Last, because layout has now given the window its final size.
    centreOnScreen();
}

void TfrmMain::fillPortBox() {
    std::vector<std::string> ports;
    fillPortList(ports);
    for (const std::string& port : ports)
        SendMessageW(cbxPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(port).c_str()));
    // Preselects the first port found, or nothing when there is none. A port option then replaces
    // the text even if the list lacks it: with COM3 and COM5 listed and COM7 given, the field
    // shows COM7.
    SendMessageW(cbxPort, CB_SETCURSEL, ports.empty() ? static_cast<WPARAM>(-1) : 0, 0);
    if (const std::string port = getOption(cPortOption, ""); !port.empty())
        setWindowText(cbxPort, port);
}

void TfrmMain::centreOnScreen() {
    // The work area leaves out the taskbar and may not begin at 0, so its left and top are added.
    // A window 400 wide in an area from 0 to 1920 starts at 760.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT own = outerRect(hwnd_);
    SetWindowPos(hwnd_, nullptr, work.left + (rectWidth(work) - rectWidth(own)) / 2,
                 work.top + (rectHeight(work) - rectHeight(own)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::ApplicationEvents1Idle() {
    if (idleDone_)
        return;
    idleDone_ = true;
    // Shown without activation, so the keyboard focus stays in the main window.
    if (gFileMode > cFileModeNormal && protocol_)
        ShowWindow(protocol_->handle(), SW_SHOWNOACTIVATE);
}

// ---------------------------------------------------------------- operator actions

void TfrmMain::onCommand(int id) {
    switch (id) {
    case idProg: btnProgClick(); break;
    case idFile: btnFileClick(); break;
    case idCancel: btnCancelClick(); break;
    case idClose:
    case idMenuExit: close(); break;
    case idMenuFirmware: menInfoFirmwareClick(); break;
    case idMenuFileVersion: menInfoFileClick(); break;
    default: break;
    }
}

void TfrmMain::btnProgClick() {
    if (runActive())
        return;
    // Asked before prepareImageSource, so a refusal leaves the last report and image choice
    // untouched.
    if (const auto question = updateQuestion(gFormatMemory, gFileMode);
        question && !askConfirm(hwnd_, question->text(), question->yesIsDefault))
        return;
    runControl_->prepareImageSource("");
    startRun(tCMD0);
}

void TfrmMain::btnFileClick() {
    if (runActive())
        return;
    const std::wstring path = openFileName(hwnd_, openDialogDir_);
    if (path.empty())
        return;
    try {
        // An exception while the file is read ends here with a message, before startRun, so no
        // worker starts on a half-read image.
        runControl_->prepareImageSource(narrow(path));
    } catch (const std::exception& e) {
        showError(hwnd_, e.what());
        return;
    }
    startRun(tCMD0);
}

void TfrmMain::btnCancelClick() {
    // Only a request: the window keeps its running state until endRun is called.
    gCancel = true;
}

void TfrmMain::menInfoFirmwareClick() {
    if (!info_)
        return;
    const RECT frame = outerRect(hwnd_);
    info_->Execute(frame.left, frame.top, rectWidth(frame) * 3 / 2, rectHeight(frame));
}

void TfrmMain::menInfoFileClick() {
    if (runActive())
        return; // the header and image index belong to the running worker
    const std::wstring path = openFileName(hwnd_, openDialogDir_);
    // A cancelled dialog and a name that is no regular file both end quietly, with the header data
    // unchanged.
    if (path.empty() || !isFile(path))
        return;
    try {
        readImageFileHeader(narrow(path));
    } catch (const std::exception& e) {
        showError(hwnd_, e.what());
        return;
    }
    menInfoFirmwareClick();
}

// ---------------------------------------------------------------- closing

bool TfrmMain::FormCloseQuery() {
    const auto question = closeQuestion(runActive());
    return !question || askConfirm(hwnd_, question->text(), question->yesIsDefault);
}

void TfrmMain::close() {
    if (closing_ || !FormCloseQuery())
        return;
    // Set only once the operator has agreed. From here on onMessage drops worker notifications and
    // a further close request returns at once. The report is saved while the windows still exist.
    closing_ = true;
    stopWorkers();
    saveReportOnClose();
    DestroyWindow(hwnd_);
}

void TfrmMain::saveReportOnClose() {
    if (reportPath_.empty() || !protocol_)
        return;
    if (!protocol_->saveTo(widen(reportPath_)))
        showError(nullptr, "The report could not be saved to \"" + reportPath_ + "\".");
}

void TfrmMain::stopWorkers() {
    // Cancelling first keeps the wait short, since the wait blocks the window's thread until the
    // workers have ended. The wait itself is unconditional and also covers a worker whose run is
    // no longer marked active.
    if (runActive())
        gCancel = true;
    TCommThread::waitForAllWorkers();
}

// ---------------------------------------------------------------- messages

LRESULT TfrmMain::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // Buttons send BN_CLICKED, which is 0, and menu entries have no control handle in lParam.
        // Messages from the port box, such as CBN_SELCHANGE with code 1, meet neither test and are
        // ignored.
        if (HIWORD(wParam) == BN_CLICKED || lParam == 0)
            onCommand(LOWORD(wParam));
        return 0;
    case WM_USER:
        if (!closing_)
            WMUser(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
        return 0;
    case WM_DEVICECHANGE: WMDeviceChange(wParam, lParam); return TRUE;
    case WM_MOVE:
        // The base class handles the move first; then the report window follows to the new place.
        Form::onMessage(msg, wParam, lParam);
        WMMove();
        return 0;
    case WM_ACTIVATE:
        // The control that had the keyboard focus gets it back when the window is active again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (HWND focus = GetFocus(); focus && IsChild(hwnd_, focus))
                lastFocus_ = focus;
        } else {
            // The first usable control wins. If Update had the focus and a run has since started,
            // it and the port box are disabled, so Cancel is chosen.
            for (HWND control : {lastFocus_, cbxPort, btnCancel})
                if (control && IsWindowEnabled(control) && IsWindowVisible(control)) {
                    SetFocus(control);
                    break;
                }
        }
        return 0;
    case cIdleMessage: ApplicationEvents1Idle(); return 0;
    case cDpiChanged: WMDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
    // Not passed on, because the default handling would destroy the window without the question or
    // the wait for workers.
    case WM_CLOSE: close(); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return Form::onMessage(msg, wParam, lParam);
    }
}

void TfrmMain::WMUser(int32_t code, int32_t value) {
    runControl_->handle(code, value);
}

void TfrmMain::WMDeviceChange(WPARAM event, LPARAM header) {
    DeviceChangeMessage msg;
    msg.event = static_cast<uint32_t>(event);
    // The parameter is read as a device header only for these two events; for others it may be 0
    // or point to something else. Only the fixed header part is copied. The leading :: below
    // selects the free function, as the plain name would find this method again.
    if (header && (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE))
        msg.header = *reinterpret_cast<const DEV_BROADCAST_HDR*>(header);
    ::WMDeviceChange(*portBox_, msg);
}

void TfrmMain::WMMove() {
    if (protocol_)
        protocol_->dockUnder(outerRect(hwnd_));
}

void TfrmMain::WMDpiChanged(int dpi, const RECT& suggested) {
    // The fonts change before layout places the controls. Only the position of the suggested
    // rectangle is used, since layout works out the size itself from the design measures.
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont(dpi)), TRUE);
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    layout(dpi);
}

// ---------------------------------------------------------------- MainWindowOps

void TfrmMain::addReport(const std::string& text) {
    if (protocol_)
        protocol_->Add(text);
}

void TfrmMain::setStatus(const std::string& text) {
    const std::wstring wide = widen(text);
    SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    // The same text serves as tooltip, so a message too long for the bar can still be read in
    // full.
    SendMessageW(StatusBar1, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void TfrmMain::showNotice(const std::string& text) {
    const RECT frame = outerRect(hwnd_);
    // Before createForms has run there is no message window, so a plain message box stands in.
    if (message_)
        message_->showMsg(text, frame.left, frame.top, rectWidth(frame), rectHeight(frame));
    else
        showMessage(nullptr, text);
}

void TfrmMain::startRun(TCmd cmd) {
    runControl_->beginRun(cmd);
}

void TfrmMain::endRun() {
    runControl_->endRun();
}

void TfrmMain::setProgressPosition(int percent) {
    SendMessageW(ProgressBar1, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

int TfrmMain::progressPosition() const {
    return static_cast<int>(SendMessageW(ProgressBar1, PBM_GETPOS, 0, 0));
}

void TfrmMain::setApplicationTitle(const std::string& title) {
    setWindowText(hwnd_, mainWindowTitle(title));
}

void TfrmMain::alertSound() {
    MessageBeep(0);
}

void TfrmMain::blockingWait(uint32_t ms) {
    // Holds up the calling thread; called on the window's thread, it stops painting and input for
    // that time.
    Sleep(ms);
}

std::string TfrmMain::portText() const {
    return windowText(cbxPort);
}

void TfrmMain::clearReport() {
    if (protocol_)
        protocol_->Clear();
}

void TfrmMain::setRunningControls(bool running) {
    // Read before any state changes, because hiding a control can take the focus from it and the
    // test below would miss that.
    HWND focus = GetFocus();
    EnableWindow(btnProg, !running);
    EnableWindow(btnFile, !running);
    EnableMenuItem(menInfo, idMenuFileVersion, MF_BYCOMMAND | (running ? MF_GRAYED : MF_ENABLED));
    ShowWindow(btnClose, running ? SW_HIDE : SW_SHOW);
    ShowWindow(btnCancel, running ? SW_SHOW : SW_HIDE);
    EnableWindow(cbxPort, !running);
    // Keyboard focus stays on a control that can be used.
    if (focus && (!IsWindowEnabled(focus) || !IsWindowVisible(focus)))
        SetFocus(running ? btnCancel : btnProg);
    setBusyCursor(running);
}

bool TfrmMain::infoOnlyChecked() const {
    return SendMessageW(chkReadInfoOnly, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
