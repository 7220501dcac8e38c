/*
 * Shows one notice modally over the main window that owns it. The window is created once and
 * reused: showMsg places it, fills the memo and calls showModal, and OK, cancel or a close request
 * sets closed_ through Button1Click. Nothing is destroyed then, so text() still returns the last
 * message.
 */
#include "window/win32/uMessage.h"

#include "operator/FormDesign.h"

namespace lumbra {

namespace {

using namespace messageDesign;

constexpr int cMemoId = 1;

} // namespace

TfrmMessage::TfrmMessage(HWND mainWindow) {
    // A dialog frame with a caption but no system menu: no caption buttons.
    createWindow(L"TfrmMessage", WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME, "Information",
                 mainWindow);
    const int dpi = windowDpi(mainWindow);
    Memo1 = createControl(hwnd_, L"EDIT", "", WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, cMemoId, dpi,
                          WS_EX_CLIENTEDGE);
    Button1 = createControl(hwnd_, L"BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, dpi);
}

void TfrmMessage::showMsg(const std::string& sMsg, int x, int y, int w, int h) {
    const int dpi = windowDpi(GetWindow(hwnd_, GW_OWNER));
    const SIZE outer = outerSizeFor(hwnd_, 0, designPx(cClientHeight, cDpi, dpi));
    // For a main window at 100, 200 sized 400 by 300, an inset of 10 and an outer height of 150
    // give position 110, 340 and width 380; the bottom is then at 490.
    SetWindowPos(hwnd_, nullptr, x + cInset, y + h - outer.cy - cInset, w - 2 * cInset, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    layout(dpi);
    setWindowText(Memo1, sMsg);
    // An earlier showing left closed_ true, so it is cleared before showModal gets it.
    closed_ = false;
    SetFocus(Button1);
    showModal(hwnd_, closed_);
}

std::string TfrmMessage::text() const {
    return windowText(Memo1);
}

void TfrmMessage::layout(int dpi) {
    RECT client;
    GetClientRect(hwnd_, &client);
    const auto px = [dpi](int design) { return designPx(design, cDpi, dpi); };
    const int panelTop = client.bottom - px(cPanelHeight);
    MoveWindow(Memo1, px(cMemoMargin), px(cMemoMargin), client.right - 2 * px(cMemoMargin),
               panelTop - 2 * px(cMemoMargin), TRUE);
    MoveWindow(Button1, px(cButtonMargin), panelTop + px(cButtonMargin), px(cButtonWidth), px(cButtonHeight), TRUE);
}

void TfrmMessage::Button1Click() {
    closed_ = true;
}

LRESULT TfrmMessage::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            Button1Click();
        return 0;
    // Passing WM_CLOSE on would destroy the window, and the next showMsg would have none.
    case WM_CLOSE: Button1Click(); return 0;
    default: return Form::onMessage(msg, wParam, lParam);
    }
}

} // namespace lumbra
