/*
 * Keeps the report in a read-only edit control, which holds the only copy of the text here. Add
 * appends lines stamped with the local time, lines splits the text up again and saveAs hands the
 * result to saveReport, while the subclassed memo opens a menu for copying and saving. dockUnder
 * puts the window at the lower left corner of the rectangle it is given.
 */
#include "window/win32/uProtocol.h"

#include <commctrl.h>
#include <windowsx.h>

#include "engine/Clock.h"
#include "operator/FormDesign.h"
#include "operator/ReportFile.h"
#include "operator/uNotifyHandler.h"
#include "window/win32/uDialogs.h"

namespace lumbra {

namespace {

using namespace protocolDesign;

constexpr int cMemoId = 1;
constexpr UINT_PTR cMemoSubclass = 1;

enum MenuCommand : UINT { cmdCopy = 1, cmdSaveAs };

} // namespace

TfrmProtocol::TfrmProtocol(HWND mainWindow) : mainWindow_(mainWindow) {
    // A sizeable frame and a caption without a system menu: no caption buttons, no close box.
    createWindow(L"TfrmProtocol", WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN, 0, "Report", mainWindow);
    Memo1 = createControl(hwnd_, L"EDIT", "",
                          WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                              ES_AUTOVSCROLL,
                          cMemoId, windowDpi(mainWindow), WS_EX_CLIENTEDGE);
    // Zero raises the edit control's default text limit to its maximum, so that a long report can
    // go on taking lines.
    SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);
    // The static memoProc gets back to this object through the last argument.
    SetWindowSubclass(Memo1, memoProc, cMemoSubclass, reinterpret_cast<DWORD_PTR>(this));
    FormCreate();
}

void TfrmProtocol::FormCreate() {
    const RECT main = outerRect(mainWindow_);
    const int dpi = windowDpi(mainWindow_);
    const SIZE outer = outerSizeFor(hwnd_, 0, designPx(cClientHeight, cDpi, dpi));
    SetWindowPos(hwnd_, nullptr, main.left, main.bottom, rectWidth(main), outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    Clear();
}

void TfrmProtocol::Add(const std::string& sLine) {
    const std::wstring line = widen(reportLine(currentClock().localNow(), sLine));
    const int length = GetWindowTextLengthW(Memo1);
    // The line break goes in front of the new line, so no empty line trails the report. With 10
    // characters present, the break takes positions 10 and 11 and the new line starts at 12.
    const std::wstring text = length > 0 ? L"\r\n" + line : line;
    SendMessageW(Memo1, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    // The caret at the new line's start: the view shows it from its beginning.
    const auto lineStart = static_cast<WPARAM>(length > 0 ? length + 2 : 0);
    SendMessageW(Memo1, EM_SETSEL, lineStart, static_cast<LPARAM>(lineStart));
    SendMessageW(Memo1, EM_SCROLLCARET, 0, 0);
}

void TfrmProtocol::Clear() {
    SetWindowTextW(Memo1, L"");
}

std::vector<std::string> TfrmProtocol::lines() const {
    std::vector<std::string> result;
    const std::string text = windowText(Memo1);
    // An empty memo means no lines; the split below would give one empty line instead.
    if (text.empty())
        return result;
    // With "a", a break and "b", the loop takes the text from 0 to 1 and restarts at 3; what
    // follows the last break is added after the loop.
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        result.push_back(text.substr(start, end - start));
    result.push_back(text.substr(start));
    return result;
}

void TfrmProtocol::dockUnder(const RECT& mainOuter) {
    const RECT own = outerRect(hwnd_);
    // Nothing is moved when the window is already in place.
    if (own.left != mainOuter.left || own.top != mainOuter.bottom)
        SetWindowPos(hwnd_, nullptr, mainOuter.left, mainOuter.bottom, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TfrmProtocol::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE: layout(); return 0;
    case WM_CLOSE: return 0; // the main window decides when the report goes
    default: return Form::onMessage(msg, wParam, lParam);
    }
}

void TfrmProtocol::layout() {
    RECT client;
    GetClientRect(hwnd_, &client);
    MoveWindow(Memo1, 0, 0, client.right, client.bottom, TRUE);
}

LRESULT CALLBACK TfrmProtocol::memoProc(HWND memo, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                        DWORD_PTR self) {
    if (msg == WM_CONTEXTMENU) {
        // These macros keep the sign, as a monitor to the left of the primary one has negative x
        // coordinates.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (at.x == -1 && at.y == -1) { // from the keyboard: at the memo's corner
            at = {0, 0};
            ClientToScreen(memo, &at);
        }
        reinterpret_cast<TfrmProtocol*>(self)->showContextMenu(at);
        return 0;
    }
    return DefSubclassProc(memo, msg, wParam, lParam);
}

void TfrmProtocol::showContextMenu(POINT screen) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, cmdCopy, L"Copy");
    AppendMenuW(menu, MF_STRING, cmdSaveAs, L"Save as...");
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, so no
    // command may have the id 0.
    const auto chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x, screen.y, 0, hwnd_, nullptr));
    DestroyMenu(menu);
    if (chosen == cmdCopy)
        copyToClipboard();
    else if (chosen == cmdSaveAs)
        saveAs();
}

void TfrmProtocol::copyToClipboard() const {
    DWORD first = 0;
    DWORD last = 0;
    SendMessageW(Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
    const std::wstring all = widen(windowText(Memo1));
    // Without a selection the whole report is copied; a selection from 3 to 8 gives 5 characters.
    // The offsets count UTF-16 units, so they are applied to the wide text.
    const std::wstring text = first < last ? all.substr(first, last - first) : all;
    if (!OpenClipboard(hwnd_))
        return;
    EmptyClipboard();
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        auto* target = static_cast<wchar_t*>(GlobalLock(memory));
        text.copy(target, text.size());
        target[text.size()] = L'\0';
        GlobalUnlock(memory);
        // Once SetClipboardData succeeds the system owns the memory, so it is freed here only on
        // failure.
        if (!SetClipboardData(CF_UNICODETEXT, memory))
            GlobalFree(memory);
    }
    CloseClipboard();
}

void TfrmProtocol::saveAs() {
    const std::wstring path = saveFileName(hwnd_, L"report.txt");
    if (path.empty())
        return;
    if (const auto failure = saveReport(narrow(path), lines()))
        showError(hwnd_, *failure);
}

} // namespace lumbra
