/*
 * Shows a table of rows in a modal window that is created once and can be shown repeatedly.
 * Execute refills the list, fits the columns, derives the window's width from them and only then
 * lays out the controls. It then waits in showModal until close, called from onMessage, sets the
 * flag that ends the loop.
 */
#include "window/win32/uInfo.h"

#include <commctrl.h>

#include <algorithm>

#include "operator/FormDesign.h"

namespace lumbra {

namespace {

using namespace infoDesign;

constexpr int cListId = 1;

int columnWidth(HWND list, int column) {
    return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

// width may also be an LVSCW_ value, which makes the list view work out the width itself.
void setColumnWidth(HWND list, int column, int width) {
    SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
}

} // namespace

TfrmInfo::TfrmInfo(HWND mainWindow) {
    createWindow(L"TfrmInfo", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME, "Overview",
                 mainWindow);
    const int dpi = windowDpi(mainWindow);
    ListView1 =
        createControl(hwnd_, WC_LISTVIEWW, "",
                      WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS,
                      cListId, dpi, WS_EX_CLIENTEDGE);
    SendMessageW(ListView1, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (size_t column = 0; column < cOverviewColumns.size(); ++column) {
        std::wstring header = widen(cOverviewColumns[column]);
        LVCOLUMNW lvc{};
        lvc.mask = LVCF_TEXT | LVCF_WIDTH;
        lvc.pszText = header.data();
        // Only a starting width; sizeColumns replaces it on each Execute.
        lvc.cx = 50;
        SendMessageW(ListView1, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&lvc));
    }
    // With IDOK as its identifier the button's click reaches onMessage as the same command that
    // the dialog manager sends for Enter.
    Button1 = createControl(hwnd_, L"BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, dpi);
}

// The width passed in is ignored in favour of the fitted columns, while AHeight is used as the
// outer height. Returns IDOK or IDCANCEL, or 0 if the program quits while the window is open.
int TfrmInfo::Execute(int ALeft, int ATop, int /*AWidth*/, int AHeight) {
    SendMessageW(ListView1, LVM_DELETEALLITEMS, 0, 0);
    for (const OverviewRow& row : overviewRows())
        addRow(row);
    const int clientWidth = sizeColumns() + cClientExtra;
    SetWindowPos(hwnd_, nullptr, ALeft, ATop, outerSizeFor(hwnd_, clientWidth, 0).cx, AHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
    modalResult_ = 0;
    // Must be reset before showModal, which would otherwise return at once on a second call.
    closed_ = false;
    SetFocus(Button1);
    showModal(hwnd_, closed_);
    return modalResult_;
}

void TfrmInfo::addRow(const OverviewRow& row) {
    // The current item count is the index after the last row, so the row is appended. Column 0 has
    // to come first: it inserts the item whose subitems the other columns fill.
    const int index = static_cast<int>(SendMessageW(ListView1, LVM_GETITEMCOUNT, 0, 0));
    for (size_t column = 0; column < row.size(); ++column) {
        std::wstring text = widen(row[column]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = index;
        item.iSubItem = static_cast<int>(column);
        item.pszText = text.data();
        SendMessageW(ListView1, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

int TfrmInfo::sizeColumns() {
    // The header fit of the last column fills what is left of the list's width: with no width
    // left it is the header's own.
    SetWindowPos(ListView1, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    int sum = 0;
    for (int column = 0; column < static_cast<int>(cOverviewColumns.size()); ++column) {
        setColumnWidth(ListView1, column, LVSCW_AUTOSIZE_USEHEADER);
        const int headerFit = columnWidth(ListView1, column);
        setColumnWidth(ListView1, column, LVSCW_AUTOSIZE);
        const int contentFit = columnWidth(ListView1, column);
        setColumnWidth(ListView1, column, std::max(headerFit, contentFit) + cColumnExtra);
        // The width is read back, so the sum holds what the list view really set. A header fit of
        // 60 and a content fit of 90 give 90 plus cColumnExtra.
        sum += columnWidth(ListView1, column);
    }
    return sum;
}

void TfrmInfo::layout() {
    const int dpi = windowDpi(hwnd_);
    const auto px = [dpi](int design) { return designPx(design, cDpi, dpi); };
    RECT client;
    GetClientRect(hwnd_, &client);
    const int panelTop = client.bottom - px(cPanelHeight);
    // The list takes what the button panel leaves. This also restores its size after sizeColumns
    // has shrunk it to nothing, so layout has to run after that.
    MoveWindow(ListView1, 0, 0, client.right, panelTop, TRUE);
    MoveWindow(Button1, px(cButtonLeft), panelTop + px(cButtonTop), px(cButtonWidth), px(cButtonHeight), TRUE);
}

void TfrmInfo::close(int result) {
    modalResult_ = result;
    closed_ = true;
}

LRESULT TfrmInfo::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // Escape arrives as IDCANCEL through the dialog manager in showModal.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            close(LOWORD(wParam));
        return 0;
    // Not passed on, because the default handling would destroy the window that the next Execute
    // needs; showModal only hides it.
    case WM_CLOSE: close(IDCANCEL); return 0;
    default: return Form::onMessage(msg, wParam, lParam);
    }
}

} // namespace lumbra
