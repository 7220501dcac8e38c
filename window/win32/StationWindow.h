// StationWindow: the station's native window, a view of StationPresenter. Above, the choice of
// Update or Verify, the image file (internal mode), Start, Stop, the results log, the status
// line and the counters; below, a scrollable grid of tiles, one per port, that reflows with
// the window's width. It only draws and forwards the operator's clicks and keys.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/StationPresenter.h"
#include "window/win32/Win32Ui.h"

namespace lumbra {

class StationWindow final : public Form, public StationWindowView {
public:
    StationWindow(StationWindowConfig config, StationRunner& runner);
    ~StationWindow() override;

    // Shows the window (how: WinMain's show command); the presenter hears of it once the
    // window has been drawn.
    void show(int how);

    // StationWindowView
    void post(std::function<void()> task) override;
    bool ask(const Question& question) override;
    std::string chooseFile() override;
    void showError(const std::string& text) override;
    void showWarning(const std::string& text) override;
    void insertTile(size_t at, const TileView& tile) override;
    void updateTile(size_t at, const TileView& tile) override;
    void removeTile(size_t at) override;
    void clearTiles() override;
    void showCounters(const StationCounters& counters) override;
    void showControls(const StationControls& controls) override;
    void showReport(const std::string& title, const std::vector<std::string>& lines) override;
    bool openFile(const std::string& path, std::string& error) override;
    void setTicking(bool on) override;
    void closeWindow() override;

private:
    class Tile;
    class TileArea;
    class ReportWindow;

    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void createControls();
    void layout();
    int widestCounter() const;
    void onCommand(int id);
    // What the dialog manager asks on Enter: the focused push button, if one has the focus.
    LRESULT defaultButton() const;
    void activate(const Tile& tile);
    void tileFocused(const Tile& tile);
    void activated(bool active);
    void dpiChanged(int dpi, const RECT& suggested);
    void runPostedTask(LPARAM task);
    void dropPostedTasks();

    int dpi_ = 96;
    HWND taskTarget_ = nullptr; // hwnd_ as the station's thread posts to it; never reset
    HWND btnUpdate_ = nullptr;
    HWND btnVerify_ = nullptr;
    HWND btnFile_ = nullptr;
    HWND lblFile_ = nullptr;
    HWND btnStart_ = nullptr;
    HWND btnStop_ = nullptr;
    HWND btnLog_ = nullptr;
    HWND lblStatus_ = nullptr;
    HWND lblWarning_ = nullptr; // shown only while it has a warning
    bool warningShown_ = false;
    std::vector<HWND> counters_;
    HWND lastFocus_ = nullptr; // the control to focus when the window is active again
    bool fileVisible_ = false;
    std::unique_ptr<TileArea> area_;
    std::vector<std::unique_ptr<Tile>> tiles_;
    int nextTileId_;
    std::unique_ptr<ReportWindow> report_;
    // Last, so that it goes first: it stops a station still running while the window is whole.
    std::unique_ptr<StationPresenter> presenter_;
};

} // namespace lumbra
