/*
 * Draws the station and passes the operator's input to a presenter, which answers through the view
 * methods at the end by changing tiles, counters and controls. The main window owns the tiles in
 * one vector; the scrolling area lays them out from a reference to it, and the presenter names a
 * tile by its index there, so both sides must keep the same order. Sizes are designed at 96 dpi
 * and scaled when used. Work from other threads enters through post() and runs in the message
 * loop. The presenter is made last and destroyed first, because it works on a complete window.
 */
#include "window/win32/StationWindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <tuple>

#include "operator/ProgramFile.h"
#include "operator/SessionGuard.h"
#include "station/OpenFailure.h"
#include "window/win32/CommandIds.h"
#include "window/win32/uDialogs.h"

namespace lumbra {

namespace {

constexpr int cDesignDpi = 96;
constexpr const char* cStationTitle = "Lumbra Station";

// The first moment the window has been drawn, and a task posted from any thread (lParam: a
// std::function<void()> on the heap, owned by the message).
constexpr UINT cShownMessage = WM_APP + 1;
constexpr UINT cTaskMessage = WM_APP + 2;
constexpr UINT cDpiChanged = 0x02E0; // WM_DPICHANGED, Windows 8.1 and later
constexpr UINT_PTR cTickTimer = 1;
constexpr UINT cTickMs = 1000;

// The window's design at 96 dpi.
constexpr int cMargin = 10;
constexpr int cGap = 8;
constexpr int cRowHeight = 28;
constexpr int cRadioWidth = 80;
constexpr int cButtonWidth = 100;
constexpr int cFileButtonWidth = 110;
constexpr int cFileNameWidth = 220;
constexpr int cLogButtonWidth = 150;
constexpr int cStatusTop = 46;
constexpr int cStatusHeight = 20;
constexpr int cWarningHeight = 40; // two lines; the counters move down below it
constexpr COLORREF cWarningColour = RGB(176, 0, 0);
constexpr int cCountersTop = 72;
// A minimum: layout() widens the counters when their longest text needs more.
constexpr int cCounterWidth = 172;
constexpr int cCounterHeight = 34;
constexpr int cClientWidth = 1090;
constexpr int cClientHeight = 660;

// A tile at 96 dpi: the lines inside it from the top, and its size.
constexpr int cTileWidth = 250;
constexpr int cTileHeight = 172;
constexpr int cTilePad = 8;
constexpr int cLargeLine = 26;
constexpr int cSmallLine = 18;
constexpr int cProgressHeight = 14;
// Design pixels scrolled by an arrow of the bar or one full wheel notch.
constexpr int cScrollLine = 40;

// The fonts above the message font: percent of its size, and bold.
constexpr int cLargePercent = 150;
constexpr int cCounterPercent = 160;

// Makes each combination of dpi, percent and weight once and keeps it in the map for the rest of
// the program. Callers share the handle and must not delete it. Scaling keeps the sign of the
// height, which tells Windows how to read it: -12 at 150 percent becomes -18.
HFONT scaledFont(int dpi, int percent, bool bold) {
    static std::map<std::tuple<int, int, bool>, HFONT> fonts;
    const auto key = std::make_tuple(dpi, percent, bold);
    if (const auto found = fonts.find(key); found != fonts.end())
        return found->second;
    LOGFONTW font{};
    GetObjectW(messageFont(dpi), sizeof font, &font);
    font.lfHeight = MulDiv(font.lfHeight, percent, 100);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    HFONT created = CreateFontIndirectW(&font);
    fonts.emplace(key, created);
    return created;
}

// The background of a tone; the tile writes its state in words on it.
COLORREF toneColour(TileTone tone) {
    switch (tone) {
    case TileTone::waiting: return RGB(224, 224, 224);
    case TileTone::busy: return RGB(204, 224, 255);
    case TileTone::passed: return RGB(198, 239, 198);
    case TileTone::failed: return RGB(255, 204, 204);
    case TileTone::warning: return RGB(255, 228, 168);
    }
    // A value outside the enumeration gets the colour of waiting.
    return RGB(224, 224, 224);
}

// Leaves its font selected in dc, so the caller has to put the earlier one back. DT_NOPREFIX draws
// an ampersand in the text as it is instead of underlining the next letter.
void drawLine(HDC dc, HFONT font, const std::string& text, RECT box, UINT format) {
    SelectObject(dc, font);
    std::wstring wide = widen(text);
    DrawTextW(dc, wide.data(), static_cast<int>(wide.size()), &box, format | DT_NOPREFIX);
}

// Accepts null. IsWindowVisible also looks at the parents, so nothing in a hidden window counts as
// usable.
bool usable(HWND control) {
    return control && IsWindowEnabled(control) && IsWindowVisible(control);
}

} // namespace

// ---------------------------------------------------------------- a tile

// One port's tile: port, converter serial, logger, state, progress bar, elapsed time and
// result drawn on the tone's colour. Its window text is the line accessibility tools read.
// It takes the focus from Tab and a click; Enter or a double-click asks for its report.
class StationWindow::Tile final : public Form {
public:
    Tile(HWND area, int id, int dpi, StationWindow& owner) : owner_(owner), dpi_(dpi) {
        // Created without WS_VISIBLE: the tile appears only when TileArea::arrange() has given it
        // its cell.
        createWindow(L"LumbraStationTile", WS_CHILD | WS_TABSTOP | WS_CLIPCHILDREN, 0, "", area,
                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), CS_DBLCLKS);
        // Disabled: a click on the bar is the tile's.
        progress_ = createControl(hwnd_, PROGRESS_CLASSW, "", WS_VISIBLE | WS_DISABLED | PBS_SMOOTH, -1, dpi);
        // TileView::progress goes to the bar unscaled, so it is read as 0 to 100.
        SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
        placeProgress();
    }

    void show(const TileView& view) {
        const std::string text = view.accessibleText();
        // Tiles are shown again often with the same text; setting it only on a change spares
        // accessibility tools needless notices.
        if (text != windowText(hwnd_))
            setWindowText(hwnd_, text);
        // Until the first call view_ holds only defaults, so shown_ forces the first position
        // through even if it equals them.
        if (!shown_ || view.progress != view_.progress)
            SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(view.progress), 0);
        view_ = view;
        shown_ = true;
        // No erasing is asked for, since paint() fills the whole client area; erasing first would
        // flicker.
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    // Adjusts only what lies inside the tile. Its own size and place follow when the area is
    // arranged again, which StationWindow::dpiChanged() does through layout().
    void setDpi(int dpi) {
        dpi_ = dpi;
        placeProgress();
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

private:
    int px(int design) const { return designPx(design, cDesignDpi, dpi_); }

    // Room for the three lines above the bar and a small gap: at 96 dpi, 8 + 2 * 26 + 18 + 2 = 80.
    // A line added in paintLines() above the bar has to be added here as well.
    int progressTop() const { return px(cTilePad + 2 * cLargeLine + cSmallLine + 2); }

    void placeProgress() {
        MoveWindow(progress_, px(cTilePad), progressTop(), px(cTileWidth - 2 * cTilePad), px(cProgressHeight), TRUE);
    }

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_ERASEBKGND: return 1; // painted whole in WM_PAINT
        case WM_PAINT: paint(); return 0;
        case WM_LBUTTONDOWN: SetFocus(hwnd_); return 0;
        case WM_LBUTTONDBLCLK: owner_.activate(*this); return 0;
        // Enter comes to the tile; Tab and the other keys stay with the dialog manager.
        case WM_GETDLGCODE: {
            // lParam is null when the dialog manager asks in general and not about one key; the
            // tile then claims nothing. Without the claim on Enter, the key would go to the
            // default button instead of WM_KEYDOWN below.
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            return key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN ? DLGC_WANTMESSAGE : 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN)
                owner_.activate(*this);
            return 0;
        case WM_SETFOCUS:
            // Reached by Tab as well as by a click, so a tile out of sight is scrolled in before
            // its thick frame is drawn.
            owner_.tileFocused(*this);
            InvalidateRect(hwnd_, nullptr, FALSE);
            return 0;
        case WM_KILLFOCUS: InvalidateRect(hwnd_, nullptr, FALSE); return 0;
        default: return Form::onMessage(msg, wParam, lParam);
        }
    }

    void paint() const {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        RECT client{};
        GetClientRect(hwnd_, &client);
        HBRUSH tone = CreateSolidBrush(toneColour(view_.tone));
        FillRect(dc, &client, tone);
        DeleteObject(tone);
        const bool focused = GetFocus() == hwnd_;
        HBRUSH frame = CreateSolidBrush(focused ? RGB(0, 0, 0) : RGB(128, 128, 128));
        // FrameRect draws a border one pixel wide, so the thick frame of the focused tile is built
        // from nested rings, each a pixel further in: three of them at 96 dpi.
        for (int k = 0; k < (focused ? px(3) : 1); ++k) {
            const RECT ring{client.left + k, client.top + k, client.right - k, client.bottom - k};
            FrameRect(dc, &ring, frame);
        }
        DeleteObject(frame);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        // drawLine() changes the selected font; this one is restored before the device context
        // goes back to Windows.
        HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
        paintLines(dc, client);
        SelectObject(dc, font);
        EndPaint(hwnd_, &ps);
    }

    // Works down the tile with top as the upper edge of the next line. At 96 dpi the port and
    // serial share 8 to 34, the logger takes 34 to 52, the state 52 to 78, the bar 80 to 94, the
    // elapsed time 96 to 114, and the result the rest down to 164.
    void paintLines(HDC dc, const RECT& client) const {
        const int left = client.left + px(cTilePad);
        const int right = client.right - px(cTilePad);
        const HFONT small = messageFont(dpi_);
        int top = client.top + px(cTilePad);
        drawLine(dc, scaledFont(dpi_, cLargePercent, false), view_.port, {left, top, right, top + px(cLargeLine)},
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        drawLine(dc, small, view_.serial, {left, top, right, top + px(cLargeLine)},
                 DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        top += px(cLargeLine);
        drawLine(dc, small, view_.logger, {left, top, right, top + px(cSmallLine)},
                 DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
        top += px(cSmallLine);
        drawLine(dc, scaledFont(dpi_, cLargePercent, true), view_.state, {left, top, right, top + px(cLargeLine)},
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        // Starts again from the bar's own position, so the lines below keep their distance from it
        // whatever the scaling rounds.
        top = progressTop() + px(cProgressHeight) + px(2);
        drawLine(dc, small, view_.elapsed.empty() ? "" : "Elapsed " + view_.elapsed,
                 {left, top, right, top + px(cSmallLine)}, DT_LEFT | DT_SINGLELINE);
        top += px(cSmallLine);
        // Wraps over the remaining height; DT_EDITCONTROL leaves out a last line that would be
        // only partly visible.
        drawLine(dc, small, view_.result, {left, top, right, client.bottom - px(cTilePad)},
                 DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    }

    StationWindow& owner_;
    int dpi_;
    HWND progress_ = nullptr;
    // The view last shown, kept because WM_PAINT can come at any time and draws from it.
    TileView view_;
    bool shown_ = false;
};

// ---------------------------------------------------------------- the tiles' area

// The scrollable area the tiles are laid out in: as many columns as its width takes, one row
// after another, scrolled by the bar, the wheel and the focus moving to a tile out of sight.
class StationWindow::TileArea final : public Form {
public:
    // Holds a reference to the owner's vector, so an inserted or removed tile counts from the next
    // arrange(). WS_EX_CONTROLPARENT lets the dialog manager step into the area and reach the
    // tiles with Tab.
    TileArea(HWND parent, const std::vector<std::unique_ptr<Tile>>& tiles) : tiles_(tiles) {
        createWindow(L"LumbraStationTiles", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                     "", parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idStationTiles)));
    }

    void setDpi(int dpi) { dpi_ = dpi; }

    // Places every tile at its grid cell under the scroll position.
    void arrange() {
        // At 96 dpi a cell is 258 by 180. A client width of 1073 gives (1073 - 8) / 258 = 4
        // columns; ten tiles then need (10 + 3) / 4 = 3 rows and a content height of 3 * 180 + 8 =
        // 548. A width below one cell still gets one column, which also keeps the divisions valid.
        RECT client{};
        GetClientRect(hwnd_, &client);
        const int cellWidth = px(cTileWidth) + px(cGap);
        const int cellHeight = px(cTileHeight) + px(cGap);
        const int columns = std::max(1, (rectWidth(client) - px(cGap)) / cellWidth);
        const int rows = (static_cast<int>(tiles_.size()) + columns - 1) / columns;
        const int content = rows * cellHeight + px(cGap);
        SCROLLINFO bar{};
        bar.cbSize = sizeof bar;
        // SIF_DISABLENOSCROLL greys the bar out instead of hiding it when everything fits. Hiding
        // it would change the client width, and with it perhaps the number of columns.
        bar.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        // Callers may set position_ to anything; here it is brought back into range, also after a
        // larger window or fewer tiles have shortened the way. Content that fits entirely gives 0.
        position_ = std::clamp(position_, 0, std::max(0, content - rectHeight(client)));
        bar.nMin = 0;
        // The range includes its last value. With the page size set, the bar stops at nMax - nPage
        // + 1, the content height less the client height, which is the limit of the clamp above.
        bar.nMax = content - 1;
        bar.nPage = static_cast<UINT>(std::max(0, static_cast<int>(rectHeight(client))));
        bar.nPos = position_;
        SetScrollInfo(hwnd_, SB_VERT, &bar, TRUE);
        for (size_t k = 0; k < tiles_.size(); ++k) {
            const int column = static_cast<int>(k) % columns;
            const int row = static_cast<int>(k) / columns;
            // Shows a new tile together with its placing, and leaves the stacking order alone
            // because insertTile() uses it as the tab order.
            SetWindowPos(tiles_[k]->handle(), nullptr, px(cGap) + column * cellWidth,
                         px(cGap) + row * cellHeight - position_, px(cTileWidth), px(cTileHeight),
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
        InvalidateRect(hwnd_, nullptr, TRUE);
    }

    // Scrolls so that the tile is in sight whole.
    void reveal(HWND tile) {
        // The rectangle is in screen coordinates and is turned into the area's own, where a
        // negative top means the tile begins above the visible part.
        RECT rect = outerRect(tile);
        MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&rect), 2);
        RECT client{};
        GetClientRect(hwnd_, &client);
        const int before = position_;
        // A tile 50 pixels above the edge moves the position back by 50 plus the gap, 58 at 96
        // dpi, so the space over it shows too. The top is tested first, so it wins when a tile is
        // higher than the area.
        if (rect.top < 0)
            position_ += rect.top - px(cGap);
        else if (rect.bottom > client.bottom)
            position_ += rect.bottom - client.bottom + px(cGap);
        if (position_ != before)
            arrange();
    }

private:
    int px(int design) const { return designPx(design, cDesignDpi, dpi_); }

    // Takes any target, since arrange() limits it. The immediate repaint lets the tiles follow the
    // thumb while it is dragged; it is left out when the limit kept the position where it was.
    void scrollTo(int position) {
        const int before = position_;
        position_ = position;
        arrange();
        if (position_ != before)
            UpdateWindow(hwnd_);
    }

    int scrolled(int request) const {
        // The thumb position is read from the bar because WM_VSCROLL carries only 16 bits of it.
        // SB_BOTTOM returns more than can be scrolled and relies on the clamp in arrange().
        SCROLLINFO bar{};
        bar.cbSize = sizeof bar;
        bar.fMask = SIF_ALL;
        GetScrollInfo(hwnd_, SB_VERT, &bar);
        switch (request) {
        case SB_LINEUP: return position_ - px(cScrollLine);
        case SB_LINEDOWN: return position_ + px(cScrollLine);
        case SB_PAGEUP: return position_ - static_cast<int>(bar.nPage);
        case SB_PAGEDOWN: return position_ + static_cast<int>(bar.nPage);
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: return bar.nTrackPos;
        case SB_TOP: return 0;
        case SB_BOTTOM: return bar.nMax;
        default: return position_;
        }
    }

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_SIZE: arrange(); return 0;
        case WM_VSCROLL: scrollTo(scrolled(LOWORD(wParam))); return 0;
        case WM_MOUSEWHEEL:
            // Turning the wheel away from the operator is positive and scrolls up. Multiplying
            // before dividing keeps part notches: at 96 dpi a delta of 120 moves 40 pixels, a
            // delta of 30 moves 10.
            scrollTo(position_ - GET_WHEEL_DELTA_WPARAM(wParam) * px(cScrollLine) / WHEEL_DELTA);
            return 0;
        default: return Form::onMessage(msg, wParam, lParam);
        }
    }

    const std::vector<std::unique_ptr<Tile>>& tiles_;
    int dpi_ = cDesignDpi;
    // Pixels of content hidden above the visible part, at the current dpi.
    int position_ = 0;
};

// ---------------------------------------------------------------- a run's report

// The report lines of one tile's run: a read-only text and Close (Escape and Enter close it
// too). One window, shown again for the next tile asked for.
class StationWindow::ReportWindow final : public Form {
public:
    ReportWindow(HWND owner, int dpi) : dpi_(dpi) {
        createWindow(L"LumbraStationReport", WS_OVERLAPPEDWINDOW, 0, "", owner);
        text_ = createControl(hwnd_, L"EDIT", "",
                              WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                  ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                              idStationReportText, dpi, WS_EX_CLIENTEDGE);
        // With IDCANCEL as its identifier, a click on Close and the dialog manager's answer to
        // Escape arrive as the same command.
        close_ = createControl(hwnd_, L"BUTTON", "Close", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL, dpi);
        // Three fifths of the station's design, a client area of 654 by 396 at 96 dpi, centred
        // over the owner.
        const SIZE outer = outerSizeFor(hwnd_, px(cClientWidth * 3 / 5), px(cClientHeight * 3 / 5));
        const RECT frame = outerRect(owner);
        SetWindowPos(hwnd_, nullptr, frame.left + (rectWidth(frame) - outer.cx) / 2,
                     frame.top + (rectHeight(frame) - outer.cy) / 2, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void show(const std::string& title, const std::vector<std::string>& lines) {
        std::string text;
        // The edit control needs CR LF between lines; a bare line feed would not break them.
        for (const std::string& line : lines)
            text += (text.empty() ? "" : "\r\n") + line;
        setWindowText(hwnd_, title);
        setWindowText(text_, text);
        ShowWindow(hwnd_, SW_SHOW);
        SetForegroundWindow(hwnd_);
        SetFocus(close_);
    }

private:
    int px(int design) const { return designPx(design, cDesignDpi, dpi_); }

    void layout() {
        RECT client{};
        GetClientRect(hwnd_, &client);
        const int buttonTop = client.bottom - px(cMargin) - px(cRowHeight);
        MoveWindow(text_, px(cMargin), px(cMargin), rectWidth(client) - 2 * px(cMargin), buttonTop - 2 * px(cMargin),
                   TRUE);
        MoveWindow(close_, client.right - px(cMargin) - px(cButtonWidth), buttonTop, px(cButtonWidth), px(cRowHeight),
                   TRUE);
    }

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_SIZE: layout(); return 0;
        case WM_COMMAND:
            // Hidden, not destroyed: the station window keeps this object and fills it again for
            // the next report.
            if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)
                ShowWindow(hwnd_, SW_HIDE);
            return 0;
        // Names Close as the default button, so that Enter leads to the command above.
        case DM_GETDEFID: return MAKELRESULT(IDCANCEL, DC_HASDEFID);
        case WM_CLOSE: ShowWindow(hwnd_, SW_HIDE); return 0;
        default: return Form::onMessage(msg, wParam, lParam);
        }
    }

    int dpi_;
    HWND text_ = nullptr;
    HWND close_ = nullptr;
};

// ---------------------------------------------------------------- the window

StationWindow::StationWindow(StationWindowConfig config, StationRunner& runner) : nextTileId_(idStationTileFirst) {
    createWindow(L"LumbraStationWindow", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, cStationTitle,
                 nullptr);
    // Set once, here. post() and dropPostedTasks() both go by this handle, so tasks are looked for
    // exactly where they were posted.
    taskTarget_ = hwnd_;
    // The order matters: the dpi needs a window, the controls need the dpi, and the presenter
    // receives this window as its view, whose methods use the controls.
    dpi_ = windowDpi(hwnd_);
    createControls();
    presenter_ = std::make_unique<StationPresenter>(*this, runner, std::move(config),
                                                    windowSessionGuard(reinterpret_cast<std::uintptr_t>(hwnd_)));
}

StationWindow::~StationWindow() {
    presenter_.reset(); // stops a station still running while the window is whole
    // Comes after the presenter's end, so tasks queued while it was stopping are freed as well.
    dropPostedTasks();
}

void StationWindow::createControls() {
    // WS_GROUP opens the radio group of Update and Verify; the next control with that style, the
    // file button, ends it. Without that, the arrow keys and the automatic unchecking would reach
    // past the pair.
    btnUpdate_ = createControl(hwnd_, L"BUTTON", "&Update", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
                               idStationUpdate, dpi_);
    btnVerify_ = createControl(hwnd_, L"BUTTON", "&Verify", WS_VISIBLE | BS_AUTORADIOBUTTON, idStationVerify, dpi_);
    btnFile_ =
        createControl(hwnd_, L"BUTTON", "&Image file...", WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON, idStationFile, dpi_);
    lblFile_ = createControl(hwnd_, L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS | SS_CENTERIMAGE,
                             idStationFileName, dpi_);
    btnStart_ = createControl(hwnd_, L"BUTTON", "&Start", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON,
                              idStationStart, dpi_);
    btnStop_ = createControl(hwnd_, L"BUTTON", "S&top", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, idStationStop, dpi_);
    btnLog_ = createControl(hwnd_, L"BUTTON", "Open results &log", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                            idStationLog, dpi_);
    lblStatus_ =
        createControl(hwnd_, L"STATIC", "", WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, idStationStatus, dpi_);
    lblWarning_ = createControl(hwnd_, L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, idStationWarning, dpi_);
    // Relies on these identifiers being consecutive. The six counters are stored in identifier
    // order, the order in which showCounters() lists its texts.
    for (int id = idStationUpdated; id <= idStationAverage; ++id) {
        HWND counter = createControl(hwnd_, L"STATIC", "", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, id, dpi_);
        SendMessageW(counter, WM_SETFONT, reinterpret_cast<WPARAM>(scaledFont(dpi_, cCounterPercent, true)), FALSE);
        counters_.push_back(counter);
    }
    area_ = std::make_unique<TileArea>(hwnd_, tiles_);
    area_->setDpi(dpi_);
    // The design gives the client size; the window has to be larger by its frame and title. The
    // resulting WM_SIZE already finds area_ set and lays the controls out.
    const SIZE outer =
        outerSizeFor(hwnd_, designPx(cClientWidth, cDesignDpi, dpi_), designPx(cClientHeight, cDesignDpi, dpi_));
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The width the widest counter text takes in the counters' font ("Average time: 88:88").
int StationWindow::widestCounter() const {
    // Measured with the font the counters really use, because its width varies with dpi and the
    // system's message font. The count passed on leaves out the terminating null, and the earlier
    // font is selected again before the context is released.
    HDC dc = GetDC(hwnd_);
    const HGDIOBJ before = SelectObject(dc, scaledFont(dpi_, cCounterPercent, true));
    SIZE extent{};
    const wchar_t widest[] = L"Average time: 88:88";
    GetTextExtentPoint32W(dc, widest, static_cast<int>(std::size(widest) - 1), &extent);
    SelectObject(dc, before);
    ReleaseDC(hwnd_, dc);
    return static_cast<int>(extent.cx);
}

void StationWindow::layout() {
    const auto px = [this](int design) { return designPx(design, cDesignDpi, dpi_); };
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int width = rectWidth(client);
    int x = px(cMargin);
    // Puts a control at x and moves x past it, so the order of the calls is the order on screen.
    // At 96 dpi Update stands at 10 and Verify at 98; Start follows at 186, or at 532 when the
    // file button and name come between.
    const auto place = [&](HWND control, int design) {
        MoveWindow(control, x, px(cMargin), px(design), px(cRowHeight), TRUE);
        x += px(design) + px(cGap);
    };
    place(btnUpdate_, cRadioWidth);
    place(btnVerify_, cRadioWidth);
    if (fileVisible_) {
        place(btnFile_, cFileButtonWidth);
        place(lblFile_, cFileNameWidth);
    }
    place(btnStart_, cButtonWidth);
    place(btnStop_, cButtonWidth);
    place(btnLog_, cLogButtonWidth);
    MoveWindow(lblStatus_, px(cMargin), px(cStatusTop), width - 2 * px(cMargin), px(cStatusHeight), TRUE);
    MoveWindow(lblWarning_, px(cMargin), px(cCountersTop), width - 2 * px(cMargin), px(cWarningHeight), TRUE);
    // The warning takes the counters' usual place and pushes them down, from 72 to 112 at 96 dpi.
    const int countersTop = px(cCountersTop) + (warningShown_ ? px(cWarningHeight) : 0);

    const int counterWidth = std::max(px(cCounterWidth), widestCounter() + px(cGap));
    // If 172 is wide enough for the text at 96 dpi, a client width of 1090 gives 1070 / 172 = 6
    // columns and one row; a width of 600 gives 3 columns and two rows, and the tiles start 34
    // pixels lower.
    const int columns = std::max(1, (width - 2 * px(cMargin)) / counterWidth);
    for (size_t k = 0; k < counters_.size(); ++k)
        MoveWindow(counters_[k], px(cMargin) + static_cast<int>(k) % columns * counterWidth,
                   countersTop + static_cast<int>(k) / columns * px(cCounterHeight), counterWidth - px(cGap),
                   px(cCounterHeight), TRUE);
    const int rows = (static_cast<int>(counters_.size()) + columns - 1) / columns;
    const int areaTop = countersTop + rows * px(cCounterHeight) + px(cGap);
    // In a very low window the area gets height 0, not a negative one.
    MoveWindow(area_->handle(), 0, areaTop, width, std::max(0, static_cast<int>(client.bottom) - areaTop), TRUE);
    // Needed even when the move left the area's size unchanged, since no WM_SIZE reaches it then.
    area_->arrange();
}

void StationWindow::show(int how) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT own = outerRect(hwnd_);
    // Centres the window in the desktop without the taskbar. A window larger than that starts at
    // the top left corner, so its title stays reachable.
    SetWindowPos(hwnd_, nullptr, work.left + std::max(0L, (rectWidth(work) - rectWidth(own)) / 2L),
                 work.top + std::max(0L, (rectHeight(work) - rectHeight(own)) / 2L), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
    ShowWindow(hwnd_, how);
    UpdateWindow(hwnd_);
    SetFocus(btnStart_);
    // Posted, not called: the presenter hears of it from the message loop, after UpdateWindow()
    // has drawn the window.
    PostMessageW(hwnd_, cShownMessage, 0, 0);
}

// ---------------------------------------------------------------- operator actions

void StationWindow::onCommand(int id) {
    switch (id) {
    case idStationUpdate: presenter_->updateChosen(); break;
    case idStationVerify: presenter_->verifyChosen(); break;
    case idStationFile: presenter_->fileClick(); break;
    case idStationStart: presenter_->startClick(); break;
    case idStationStop: presenter_->stopClick(); break;
    case idStationLog: presenter_->openLogClick(); break;
    case IDOK: // Enter with no push button focused: on a tile, its report
        for (const auto& tile : tiles_)
            if (tile->handle() == GetFocus())
                activate(*tile);
        break;
    default: break;
    }
}

LRESULT StationWindow::defaultButton() const {
    // The default button follows the focus, so Enter presses the button it is on. The 0 for
    // everything else makes the dialog manager send IDOK, which onCommand() turns into the report
    // of a focused tile and otherwise ignores.
    HWND focus = GetFocus();
    for (HWND button : {btnFile_, btnStart_, btnStop_, btnLog_})
        if (focus == button && usable(button))
            return MAKELRESULT(GetDlgCtrlID(button), DC_HASDEFID);
    return 0;
}

void StationWindow::activate(const Tile& tile) {
    // The index is looked up at each call, because inserting and removing tiles shifts it.
    for (size_t k = 0; k < tiles_.size(); ++k)
        if (tiles_[k].get() == &tile)
            presenter_->tileActivated(k);
}

void StationWindow::tileFocused(const Tile& tile) {
    area_->reveal(tile.handle());
}

void StationWindow::activated(bool active) {
    // Remembers the focused control when the window is left, so the operator returns to it.
    if (!active) {
        if (HWND focus = GetFocus(); focus && IsChild(hwnd_, focus))
            lastFocus_ = focus;
        return;
    }
    // The remembered control may since have been disabled, hidden or removed with its tile, so it
    // is checked before use; Start and then Stop stand in for it.
    for (HWND control : {lastFocus_, btnStart_, btnStop_})
        if (usable(control) && IsChild(hwnd_, control)) {
            SetFocus(control);
            return;
        }
}

void StationWindow::dpiChanged(int dpi, const RECT& suggested) {
    // The new dpi, fonts and tile settings come before the resize, because the WM_SIZE it causes
    // already lays out with them. The final layout() covers a suggested size equal to the present
    // one.
    dpi_ = dpi;
    for (HWND control :
         {btnUpdate_, btnVerify_, btnFile_, lblFile_, btnStart_, btnStop_, btnLog_, lblStatus_, lblWarning_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont(dpi)), TRUE);
    for (HWND counter : counters_)
        SendMessageW(counter, WM_SETFONT, reinterpret_cast<WPARAM>(scaledFont(dpi, cCounterPercent, true)), TRUE);
    area_->setDpi(dpi);
    for (const auto& tile : tiles_)
        tile->setDpi(dpi);
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, rectWidth(suggested), rectHeight(suggested),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
}

// ---------------------------------------------------------------- messages

LRESULT StationWindow::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // BN_CLICKED is 0, which is also what the dialog manager's IDOK carries, so that command
        // passes this test too.
        if (HIWORD(wParam) == BN_CLICKED)
            onCommand(LOWORD(wParam));
        return 0;
    // The dialog manager, which moves the focus with Tab, asks which button Enter presses.
    case DM_GETDEFID: return defaultButton();
    // Accepted without storing anything, since defaultButton() works the answer out from the
    // focus.
    case DM_SETDEFID: return TRUE;
    case WM_SIZE:
        // Windows sends sizes while the window is still being created; area_ is made after all the
        // controls that layout() moves.
        if (area_)
            layout();
        return 0;
    case WM_ACTIVATE: activated(LOWORD(wParam) != WA_INACTIVE); return 0;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) != lblWarning_)
            return Form::onMessage(msg, wParam, lParam);
        SetTextColor(reinterpret_cast<HDC>(wParam), cWarningColour);
        // The text background and the returned brush use the same colour, so the warning blends
        // into the window. The brush belongs to the system and is not freed.
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_TIMER:
        if (wParam == cTickTimer)
            presenter_->tick();
        return 0;
    case cShownMessage: presenter_->shown(); return 0;
    case cTaskMessage: runPostedTask(lParam); return 0;
    case cDpiChanged: dpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
    case WM_CLOSE:
        // On false the window stays open.
        if (presenter_->closeRequested())
            DestroyWindow(hwnd_);
        return 0;
    // The session may not end while runs are on; when it ends anyway, the station is stopped
    // and its runs cancelled before the system ends the program.
    case WM_QUERYENDSESSION: return presenter_->sessionEndAllowed() ? TRUE : FALSE;
    case WM_ENDSESSION:
        // wParam is zero when the session goes on after all; the runs are then left alone.
        if (wParam)
            presenter_->sessionEnding();
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd_, cTickTimer);
        // Done while the handle still exists: Windows drops the messages of a destroyed window
        // without freeing the tasks they point to.
        dropPostedTasks();
        PostQuitMessage(0);
        return 0;
    default: return Form::onMessage(msg, wParam, lParam);
    }
}

void StationWindow::runPostedTask(LPARAM task) {
    // Takes ownership before running, so the task is freed even if it throws.
    const std::unique_ptr<std::function<void()>> owned(reinterpret_cast<std::function<void()>*>(task));
    (*owned)();
}

// Tasks still queued when the window goes are freed, not run.
void StationWindow::dropPostedTasks() {
    MSG msg;
    // Without the test for null, PeekMessageW would search all windows of the thread. It sees only
    // the calling thread's queue, so this has to run on the window's thread.
    while (taskTarget_ && PeekMessageW(&msg, taskTarget_, cTaskMessage, cTaskMessage, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(msg.lParam);
}

// ---------------------------------------------------------------- StationWindowView

void StationWindow::post(std::function<void()> task) {
    // A successful post hands the task over to the message. The task runs later from the loop, in
    // posting order, even when posted from the window's own thread, so the caller is not
    // re-entered.
    auto* queued = new std::function<void()>(std::move(task));
    if (!PostMessageW(taskTarget_, cTaskMessage, 0, reinterpret_cast<LPARAM>(queued)))
        delete queued; // the window is gone
}

bool StationWindow::ask(const Question& question) {
    return askConfirm(hwnd_, question.text(), question.yesIsDefault);
}

std::string StationWindow::chooseFile() {
    return narrow(openFileName(hwnd_, std::filesystem::path(programFile()).parent_path().wstring()));
}

void StationWindow::showError(const std::string& text) {
    // Qualified because this member hides the dialog function of the same name.
    lumbra::showError(hwnd_, text);
}

void StationWindow::showWarning(const std::string& text) {
    setWindowText(lblWarning_, text);
    // True just when the visibility has to change: a warning is shown and the text is now empty,
    // or none is shown and there is text. A new text for a visible warning needs no layout.
    if (warningShown_ == text.empty()) {
        warningShown_ = !text.empty();
        ShowWindow(lblWarning_, warningShown_ ? SW_SHOW : SW_HIDE);
        layout();
    }
}

void StationWindow::insertTile(size_t at, const TileView& view) {
    // at may run from 0 to the number of tiles. Identifiers count up from 1000 and are not reused,
    // so they tell the order of making, not the place.
    auto tile = std::make_unique<Tile>(area_->handle(), nextTileId_++, dpi_, *this);
    // The tab order follows the grid: the new tile comes after the one before it.
    SetWindowPos(tile->handle(), at == 0 ? HWND_TOP : tiles_[at - 1]->handle(), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Filled before arrange() makes it visible, so no empty tile appears.
    tile->show(view);
    tiles_.insert(tiles_.begin() + static_cast<long>(at), std::move(tile));
    area_->arrange();
}

void StationWindow::updateTile(size_t at, const TileView& view) {
    tiles_[at]->show(view);
}

void StationWindow::removeTile(size_t at) {
    // Asked before the tile goes, as it can't be told afterwards. Once it is erased, at names the
    // tile that moved up: with four tiles, removing the focused second one focuses the former
    // third, while removing the last one moves the focus to Stop, or to Start if Stop can't be
    // used.
    const bool focused = GetFocus() == tiles_[at]->handle();
    tiles_.erase(tiles_.begin() + static_cast<long>(at));
    area_->arrange();
    if (focused)
        SetFocus(at < tiles_.size() ? tiles_[at]->handle() : usable(btnStop_) ? btnStop_ : btnStart_);
}

void StationWindow::clearTiles() {
    // As in removeTile(), the focus is checked while the tiles still exist.
    const bool focused =
        std::any_of(tiles_.begin(), tiles_.end(), [](const auto& tile) { return tile->handle() == GetFocus(); });
    tiles_.clear();
    area_->arrange();
    if (focused)
        SetFocus(btnStart_);
}

void StationWindow::showCounters(const StationCounters& counters) {
    // Has to keep the order of the identifiers from idStationUpdated to idStationAverage, because
    // text k goes to counter k. An empty yield or average is shown as a dash.
    const std::string texts[] = {"Updated: " + std::to_string(counters.updated),
                                 "Failed: " + std::to_string(counters.failed),
                                 "Verified: " + std::to_string(counters.verified),
                                 "Differs: " + std::to_string(counters.differs),
                                 "Yield: " + (counters.yield.empty() ? std::string("-") : counters.yield),
                                 "Average time: " + (counters.average.empty() ? std::string("-") : counters.average)};
    for (size_t k = 0; k < counters_.size(); ++k)
        setWindowText(counters_[k], texts[k]);
}

void StationWindow::showControls(const StationControls& controls) {
    // Noted before controls are disabled or hidden, for the check at the end.
    HWND focus = GetFocus();
    CheckRadioButton(hwnd_, idStationUpdate, idStationVerify, controls.verify ? idStationVerify : idStationUpdate);
    EnableWindow(btnUpdate_, controls.modeEnabled);
    EnableWindow(btnVerify_, controls.modeEnabled);
    EnableWindow(btnFile_, controls.fileEnabled);
    setWindowText(lblFile_, controls.fileName.empty() ? "Built-in image" : controls.fileName);
    EnableWindow(btnStart_, controls.startEnabled);
    EnableWindow(btnStop_, controls.stopEnabled);
    setWindowText(lblStatus_, controls.status);
    // Only a change of visibility moves the controls after the file name, so other updates do
    // without a layout.
    if (controls.fileVisible != fileVisible_) {
        fileVisible_ = controls.fileVisible;
        ShowWindow(btnFile_, fileVisible_ ? SW_SHOW : SW_HIDE);
        ShowWindow(lblFile_, fileVisible_ ? SW_SHOW : SW_HIDE);
        layout();
    }
    // The keyboard focus stays on a control that can be used.
    if (focus && IsChild(hwnd_, focus) && !usable(focus))
        SetFocus(controls.stopEnabled ? btnStop_ : btnStart_);
}

void StationWindow::showReport(const std::string& title, const std::vector<std::string>& lines) {
    // Made at the first request; later reports replace the text in the same window.
    if (!report_)
        report_ = std::make_unique<ReportWindow>(hwnd_, dpi_);
    report_->show(title, lines);
}

bool StationWindow::openFile(const std::string& path, std::string& error) {
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(hwnd_, L"open", widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32; smaller ones are error codes, such as 2
    // for a file not found, and are turned into text below.
    if (result > 32)
        return true;
    error = shellOpenFailure(static_cast<long>(result));
    return false;
}

void StationWindow::setTicking(bool on) {
    // Switching on twice restarts the one timer instead of adding a second, as the identifier is
    // the same.
    if (on)
        SetTimer(hwnd_, cTickTimer, cTickMs, nullptr);
    else
        KillTimer(hwnd_, cTickTimer);
}

void StationWindow::closeWindow() {
    // Closes without asking closeRequested() again; WM_DESTROY then ends the message loop.
    DestroyWindow(hwnd_);
}

} // namespace lumbra
