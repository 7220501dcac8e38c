// The station's window as its presenter sees it: tiles (one per port), counters, the
// controls' state, questions and messages. A window implements this and only draws; the
// flows are StationPresenter's.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "operator/uRunControl.h"

namespace lumbra {

// The colour of a tile; its state is always written in words beside it.
enum class TileTone { waiting, busy, passed, failed, warning };

// What one tile shows.
struct TileView {
    std::string port;   // as the system names it
    std::string serial; // the converter's serial number; empty when unknown
    std::string logger; // class and version before, and after once known ("... → ...")
    std::string state;  // "waiting", "updating", "updated", "failed", "cancelled", ...
    TileTone tone = TileTone::waiting;
    int progress = 0;    // percent
    std::string elapsed; // "m:ss"; empty before the run starts
    std::string result;  // the run's result once it has ended
    // One line for the accessibility interface: port, state, progress or result.
    std::string accessibleText() const;
    bool operator==(const TileView&) const = default;
};

// The counts since Start.
struct StationCounters {
    int updated = 0;
    int failed = 0;
    int verified = 0;
    int differs = 0;
    std::string yield;   // "100 %", "66.7 %"; "-" before any run has ended
    std::string average; // the average time of a logger's successful run, "m:ss"; "-" before one
    bool operator==(const StationCounters&) const = default;
};

// The controls: which act now, and what the status line says.
struct StationControls {
    bool startEnabled = true;
    bool stopEnabled = false;
    bool modeEnabled = true;  // the Update / Verify choice
    bool verify = false;      // Verify is chosen
    bool fileVisible = false; // internal mode: an image file may be chosen
    bool fileEnabled = false;
    std::string fileName; // the chosen image file; empty: the built-in image
    std::string status;
    bool operator==(const StationControls&) const = default;
};

class StationWindowView {
public:
    virtual ~StationWindowView() = default;
    // Runs task on the window's thread, after what was posted before it; safe from any thread.
    virtual void post(std::function<void()> task) = 0;
    // A modal question titled "Confirm" with the buttons "Yes" and "No"; true only for "Yes".
    virtual bool ask(const Question& question) = 0;
    // An image file the operator picked in the open-file dialog; empty when cancelled.
    virtual std::string chooseFile() = 0;
    // A modal message for a failure the operator should see.
    virtual void showError(const std::string& text) = 0;
    // A warning that stays in sight beside the status line, drawn to stand out (red) until
    // the next one; empty: none.
    virtual void showWarning(const std::string& text) = 0;

    // The tiles, in port order: one inserted before index at (at == count: appended), one
    // changed, one removed, all removed.
    virtual void insertTile(size_t at, const TileView& tile) = 0;
    virtual void updateTile(size_t at, const TileView& tile) = 0;
    virtual void removeTile(size_t at) = 0;
    virtual void clearTiles() = 0;

    virtual void showCounters(const StationCounters& counters) = 0;
    virtual void showControls(const StationControls& controls) = 0;
    // The report lines of one tile's run, in a window of their own titled title.
    virtual void showReport(const std::string& title, const std::vector<std::string>& lines) = 0;
    // Opens the file with the program the desktop has for it; false with error set when it
    // cannot.
    virtual bool openFile(const std::string& path, std::string& error) = 0;
    // While on, the presenter's tick() is called about once a second (elapsed times move on).
    virtual void setTicking(bool on) = 0;
    // Closes the window after the station ended on the close question; the window's own close
    // then finds the presenter's closeRequested() true.
    virtual void closeWindow() = 0;
};

} // namespace lumbra
