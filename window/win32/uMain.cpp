/*
 * Runs the native main window: it builds the menu and controls, turns window messages into calls
 * on presenter_ and carries out the presenter's requests on the controls. The constructor creates
 * the window, the notification receiver, the presenter and the controls, in that order, and
 * FormCreate then lets the presenter set them up before the window is sized and centred.
 * Notifications are posted to the receiver's own window and reach presenter_->WMUser from the
 * message loop. createForms adds the report, notice and overview windows later; until then the
 * methods that use them do nothing or fall back.
 */
#include "window/win32/uMain.h"

#include <commctrl.h>
#include <dbt.h>

#include <filesystem>
#include <functional>

#include "operator/FormDesign.h"
#include "operator/ProgramFile.h"
#include "window/win32/CommandIds.h"
#include "window/win32/uDialogs.h"
#include "window/win32/uInfo.h"
#include "window/win32/uMessage.h"
#include "window/win32/uProtocol.h"

namespace lumbra {

namespace {

using namespace mainDesign;

constexpr int cRowTop = 26;
constexpr int cLabelHeight = 20;
constexpr int cPortListHeight = 200;
constexpr int cProgressTop = 72;
constexpr int cButtonTop = 118;
constexpr int cCheckTop = 170;
constexpr int cCheckWidth = 250;
constexpr int cCheckHeight = 22;

// The first moment the message queue is empty after start-up.
constexpr UINT cIdleMessage = WM_APP + 1;
constexpr UINT cDpiChanged = 0x02E0; // WM_DPICHANGED, Windows 8.1 and later

std::wstring programFolder() {
    return std::filesystem::path(programFile()).parent_path().wstring();
}

} // namespace

// The port box as the device-change handling sees it.
class TfrmMain::ComboPortBox final : public PortBox {
public:
    explicit ComboPortBox(HWND box) : box_(box) {}

    void setItems(const std::vector<std::string>& items) override {
        // CB_RESETCONTENT empties the edit field together with the list, and selecting index -1
        // clears it too, so the operator's text is read first and written back last.
        const std::string text = windowText(box_);
        SendMessageW(box_, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : items)
            SendMessageW(box_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
        SendMessageW(box_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        setWindowText(box_, text);
    }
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

// The window the worker's notifications (WM_USER) are posted to: a message-only window of its
// own, so that nothing else reaches the handler. The main window gets messages of the same
// number from the dialog manager (DM_GETDEFID when Enter is pressed).
class TfrmMain::NotificationReceiver final : public Form {
public:
    explicit NotificationReceiver(std::function<void(int32_t code, int32_t value)> handle)
        : handle_(std::move(handle)) {
        createWindow(L"TfrmMainNotifications", 0, 0, "", HWND_MESSAGE);
    }

private:
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != WM_USER)
            return Form::onMessage(msg, wParam, lParam);
        // The low 32 bits carry the whole value: a code of -1 is posted as 0xFFFFFFFF and becomes
        // -1 again here, whatever the width of WPARAM.
        handle_(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
        return 0;
    }

    std::function<void(int32_t code, int32_t value)> handle_;
};

// The order matters. The presenter's posting callback needs the receiver's handle, so the receiver
// comes first; its own callback reads presenter_ only when a notification is dispatched, and by
// then the presenter exists. The controls must exist before FormCreate, where the presenter may
// already fill or hide them.
TfrmMain::TfrmMain(const std::vector<std::string>& parameters, const UserSettings& settings) {
    createWindow(L"TfrmMain", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0, "Form1",
                 nullptr, createMenu());
    receiver_ = std::make_unique<NotificationReceiver>(
        [this](int32_t code, int32_t value) { presenter_->WMUser(code, value); });
    HWND receiver = receiver_->handle();
    presenter_ = std::make_unique<MainPresenter>(
        *this,
        [receiver](int32_t code, int32_t value) {
            // Posting returns at once, so the sender does not wait for the window. The cast
            // through uint32_t keeps a negative code from being sign-extended to 64 bits. The
            // handle is captured by value, so the callback touches no member of this object.
            PostMessageW(receiver, WM_USER, static_cast<WPARAM>(static_cast<uint32_t>(code)), value);
        },
        windowSessionGuard(reinterpret_cast<std::uintptr_t>(hwnd_)));
    createComponents(windowDpi(hwnd_));
    FormCreate(parameters, settings);
}

TfrmMain::~TfrmMain() {
    presenter_.reset(); // ends a run still going while the window is whole
    setBusyCursor(false);
}

// The posted message waits until the message loop runs, so ApplicationEvents1Idle finds all three
// secondary windows in place.
void TfrmMain::createForms() {
    info_ = std::make_unique<TfrmInfo>(hwnd_);
    protocol_ = std::make_unique<TfrmProtocol>(hwnd_);
    message_ = std::make_unique<TfrmMessage>(hwnd_);
    PostMessageW(hwnd_, cIdleMessage, 0, 0);
}

// ---------------------------------------------------------------- components

HMENU TfrmMain::createMenu() const {
    HMENU items = CreatePopupMenu();
    AppendMenuW(items, MF_STRING, idMenuFirmware, L"Firmware");
    AppendMenuW(items, MF_STRING, idMenuFileVersion, L"File version");
    AppendMenuW(items, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(items, MF_STRING, idMenuExit, L"Exit");
    // The popup is the bar's only entry, at position 0, where createComponents and FormCreate look
    // for it.
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(items), L"Info");
    return bar;
}

// Controls are created without a position; layout places them. Their creation order is also the
// Tab order. File, Cancel and the info-only box start without WS_VISIBLE, so they stay hidden
// until showOptionalControls or setRunningControls shows them.
void TfrmMain::createComponents(int dpi) {
    menInfo = GetSubMenu(GetMenu(hwnd_), 0);
    Bevel1 = createControl(hwnd_, L"STATIC", "", WS_VISIBLE | SS_ETCHEDHORZ, -1, dpi);
    Label1 = createControl(hwnd_, L"STATIC", "Comport:", WS_VISIBLE | SS_LEFT, -1, dpi);
    cbxPort = createControl(hwnd_, L"COMBOBOX", "",
                            WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, idPort, dpi);
    ProgressBar1 = createControl(hwnd_, PROGRESS_CLASSW, "", WS_VISIBLE, -1, dpi);
    SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, 100);
    btnProg = createControl(hwnd_, L"BUTTON", "Update", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, idProg, dpi);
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
    // For a drop-down combo box the height includes the opened list, so it is far more than the
    // visible field.
    MoveWindow(cbxPort, panelWidth - margin - px(cPortBoxWidth), px(cRowTop), px(cPortBoxWidth), px(cPortListHeight),
               FALSE);
    MoveWindow(ProgressBar1, margin, px(cProgressTop), px(cProgressWidth), px(cProgressHeight), FALSE);

    const int closeWidth = px(cButtonWidth);
    // With the File button shown, Update gives up half its width: a closeWidth of 100 makes two
    // buttons of 50 with the gap between them. Otherwise Update takes all 100.
    const int progWidth = fileControls_ ? closeWidth / 2 : closeWidth;
    MoveWindow(btnProg, margin, px(cButtonTop), progWidth, px(cButtonHeight), FALSE);
    MoveWindow(btnFile, margin + progWidth + px(cFileButtonGap), px(cButtonTop), closeWidth / 2, px(cButtonHeight),
               FALSE);
    MoveWindow(btnClose, panelWidth - margin - closeWidth, px(cButtonTop), closeWidth, px(cButtonHeight), FALSE);
    MoveWindow(btnCancel, panelWidth - margin - closeWidth, px(cButtonTop), closeWidth, px(cButtonHeight), FALSE);
    MoveWindow(chkReadInfoOnly, margin, px(cCheckTop), px(cCheckWidth), px(cCheckHeight), FALSE);

    // Client height: the panel's height plus the status bar's.
    SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    // The status bar sets its own height on WM_SIZE, so it can be measured only after that
    // message.
    const int statusHeight = rectHeight(outerRect(StatusBar1));
    const SIZE outer = outerSizeFor(hwnd_, panelWidth, px(cPanelHeight) + statusHeight);
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// ---------------------------------------------------------------- start-up

void TfrmMain::FormCreate(const std::vector<std::string>& parameters, const UserSettings& settings) {
    setWindowText(hwnd_, cAppTitle);
    ModifyMenuW(GetMenu(hwnd_), 0, MF_BYPOSITION | MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(menInfo),
                widen(cInfoMenuCaption).c_str());
    DrawMenuBar(hwnd_);
    openDialogDir_ = programFolder();
    // portBox() dereferences this pointer, so it is set before the presenter starts. layout
    // follows the presenter's FormCreate because it reads fileControls_, and centring comes last
    // because it needs the final size.
    portBox_ = std::make_unique<ComboPortBox>(cbxPort);
    presenter_->FormCreate(parameters, settings);
    layout(windowDpi(hwnd_));
    centreOnScreen();
}

// Call this before layout: the flag stored here decides the width of Update, and nothing is moved
// here. DeleteMenu removes the entry for good, after which the EnableMenuItem in
// setRunningControls finds nothing to change.
void TfrmMain::showOptionalControls(bool fileControls, bool infoOnlyBox) {
    SendMessageW(chkReadInfoOnly, BM_SETCHECK, BST_UNCHECKED, 0);
    ShowWindow(chkReadInfoOnly, infoOnlyBox ? SW_SHOW : SW_HIDE);
    ShowWindow(btnFile, fileControls ? SW_SHOW : SW_HIDE);
    if (!fileControls)
        DeleteMenu(menInfo, idMenuFileVersion, MF_BYCOMMAND);
    fileControls_ = fileControls;
}

// The search from -1 covers the whole list and ignores case. With COM3 and COM4 listed, COM4 gives
// index 1; COM7 gives CB_ERR, which is -1, so CB_SETCURSEL selects nothing. The text is written
// last and shows even when no entry matches.
void TfrmMain::showPorts(const std::vector<std::string>& items, const std::string& text) {
    SendMessageW(cbxPort, CB_RESETCONTENT, 0, 0);
    for (const std::string& port : items)
        SendMessageW(cbxPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(port).c_str()));
    const std::wstring wide = widen(text);
    const LRESULT index =
        SendMessageW(cbxPort, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
    SendMessageW(cbxPort, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    setWindowText(cbxPort, text);
}

PortBox& TfrmMain::portBox() {
    return *portBox_;
}

// The work area is that of the primary monitor, without the taskbar. In a 1920 by 1040 area at the
// origin, a 400 by 340 window lands at 760, 350.
void TfrmMain::centreOnScreen() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT own = outerRect(hwnd_);
    SetWindowPos(hwnd_, nullptr, work.left + (rectWidth(work) - rectWidth(own)) / 2,
                 work.top + (rectHeight(work) - rectHeight(own)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::showReportWindow() {
    if (protocol_)
        ShowWindow(protocol_->handle(), SW_SHOWNOACTIVATE);
}

// ---------------------------------------------------------------- operator actions

void TfrmMain::onCommand(int id) {
    switch (id) {
    case idProg: presenter_->btnProgClick(); break;
    case idFile: presenter_->btnFileClick(); break;
    case idCancel: presenter_->btnCancelClick(); break;
    case idClose:
    case idMenuExit: close(); break;
    case idMenuFirmware: presenter_->menInfoFirmwareClick(); break;
    case idMenuFileVersion: presenter_->menInfoFileClick(); break;
    default: break;
    }
}

LRESULT TfrmMain::defaultButton() const {
    // Only a button that has the focus and can be pressed counts. Zero means that there is no
    // default button, for instance while the port box has the focus.
    HWND focus = GetFocus();
    for (HWND button : {btnProg, btnFile, btnClose, btnCancel})
        if (focus == button && IsWindowEnabled(button) && IsWindowVisible(button))
            return MAKELRESULT(GetDlgCtrlID(button), DC_HASDEFID);
    return 0;
}

// The Close button, the Exit entry and WM_CLOSE all come through here, so the presenter can refuse
// each of them. DestroyWindow leads to WM_DESTROY, which ends the message loop.
void TfrmMain::close() {
    if (presenter_->closeRequested())
        DestroyWindow(hwnd_);
}

// Called while a notification is handled: the close follows once that is done.
void TfrmMain::closeWindow() {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// Handles the queued notifications before the caller goes on, rather than on a later turn of the
// message loop. The filter asks only for the receiver's WM_USER, so clicks and other input stay
// queued.
void TfrmMain::deliverPendingNotifications() {
    MSG msg;
    while (PeekMessageW(&msg, receiver_->handle(), WM_USER, WM_USER, PM_REMOVE))
        DispatchMessageW(&msg);
}

// ---------------------------------------------------------------- dialogs

bool TfrmMain::ask(const Question& question) {
    return askConfirm(hwnd_, question.text(), question.yesIsDefault);
}

std::string TfrmMain::chooseFile() {
    return narrow(openFileName(hwnd_, openDialogDir_));
}

void TfrmMain::showError(const std::string& text) {
    lumbra::showError(hwnd_, text);
}

void TfrmMain::showOverview() {
    if (!info_)
        return;
    const RECT frame = outerRect(hwnd_);
    info_->Execute(frame.left, frame.top, rectWidth(frame) * 3 / 2, rectHeight(frame));
}

std::vector<std::string> TfrmMain::reportLines() const {
    return protocol_ ? protocol_->lines() : std::vector<std::string>{};
}

// ---------------------------------------------------------------- messages

LRESULT TfrmMain::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // BN_CLICKED is 0, the same code a menu choice carries, and lParam is 0 for menus and
        // accelerators. Notifications with a nonzero code and a control handle, such as a changed
        // selection in the port box, are dropped.
        if (HIWORD(wParam) == BN_CLICKED || lParam == 0)
            onCommand(LOWORD(wParam));
        return 0;
    // The dialog manager, which moves the focus with Tab, asks which button Enter presses.
    case DM_GETDEFID: return defaultButton();
    case DM_SETDEFID: return TRUE; // Enter presses the focused button; nothing is remembered
    case WM_DEVICECHANGE: WMDeviceChange(wParam, lParam); return TRUE;
    case WM_MOVE:
        Form::onMessage(msg, wParam, lParam);
        WMMove();
        return 0;
    case WM_ACTIVATE:
        // The control that had the keyboard focus gets it back when the window is active again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (HWND focus = GetFocus(); focus && IsChild(hwnd_, focus))
                lastFocus_ = focus;
        } else {
            // The remembered control may have been disabled or hidden meanwhile. During a run the
            // port box is disabled, so the choice can fall to Cancel.
            for (HWND control : {lastFocus_, cbxPort, btnCancel})
                if (control && IsWindowEnabled(control) && IsWindowVisible(control)) {
                    SetFocus(control);
                    break;
                }
        }
        return 0;
    case cIdleMessage: presenter_->ApplicationEvents1Idle(); return 0;
    case cDpiChanged: WMDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
    case WM_CLOSE: close(); return 0;
    // The session may not end while a run talks to the logger; when it ends anyway, the run
    // is cancelled and its report saved before the system ends the program.
    case WM_QUERYENDSESSION: return presenter_->sessionEndAllowed() ? TRUE : FALSE;
    case WM_ENDSESSION:
        if (wParam)
            presenter_->sessionEnding();
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return Form::onMessage(msg, wParam, lParam);
    }
}

void TfrmMain::WMDeviceChange(WPARAM event, LPARAM header) {
    DeviceChangeMessage msg;
    msg.event = static_cast<uint32_t>(event);
    // Only for these two events is lParam read as a pointer to a device header. The header is
    // copied, as the pointer is good only during the message; for other events msg.header keeps
    // its initial value.
    if (header && (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE))
        msg.header = *reinterpret_cast<const DEV_BROADCAST_HDR*>(header);
    presenter_->WMDeviceChange(msg);
}

void TfrmMain::WMMove() {
    if (protocol_)
        protocol_->dockUnder(outerRect(hwnd_));
}

// Only the suggested position is used, as layout works out the size itself from the design
// measures. The fonts come first because the status bar's height, which layout measures, depends
// on its font.
void TfrmMain::WMDpiChanged(int dpi, const RECT& suggested) {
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

// The status bar shows the tooltip when the text does not fit, which needs the SBARS_TOOLTIPS
// style it was created with.
void TfrmMain::setStatus(const std::string& text) {
    const std::wstring wide = widen(text);
    SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    SendMessageW(StatusBar1, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void TfrmMain::showNotice(const std::string& text) {
    const RECT frame = outerRect(hwnd_);
    if (message_)
        message_->showMsg(text, frame.left, frame.top, rectWidth(frame), rectHeight(frame));
    else
        showMessage(nullptr, text);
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
    Sleep(ms);
}

std::string TfrmMain::portText() const {
    return windowText(cbxPort);
}

void TfrmMain::clearReport() {
    if (protocol_)
        protocol_->Clear();
}

// The focus is read before anything changes, as hiding a control can move it. A run started with
// Update disables that button, so the focus goes to Cancel; at the end Cancel is hidden and the
// focus goes to Update, which is enabled again by then.
void TfrmMain::setRunningControls(bool running) {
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

// showOptionalControls clears the box even when it hides it, so without a visible box the answer
// stays false.
bool TfrmMain::infoOnlyChecked() const {
    return SendMessageW(chkReadInfoOnly, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

} // namespace lumbra
