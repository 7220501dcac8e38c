// StationWindow: the station window on Qt, a view of StationPresenter. It draws the mode,
// the buttons, the status line, the counters and one tile per port, and forwards the
// operator's clicks, keys and close requests to the presenter.
#pragma once
#include <QMainWindow>
#include <vector>

#include "station/StationWindowView.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace lumbra {

class StationPresenter;
class StationTile;
class TileFlowLayout;

class StationWindow final : public QMainWindow, public StationWindowView {
public:
    StationWindow();
    ~StationWindow() override;
    // The presenter the clicks go to; set once, before the window is shown.
    void setPresenter(StationPresenter& presenter) { presenter_ = &presenter; }
    // How many tiles stand side by side now.
    int tileColumns() const;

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Counter {
        const char* caption;
        QLabel* value = nullptr;
    };

    QWidget* createControls();
    QWidget* createCounters();
    QWidget* createTiles();
    void tileActivated(StationTile& tile);
    void orderTiles();
    template <typename Click> void forward(QPushButton* button, Click click);

    StationPresenter* presenter_ = nullptr;
    QRadioButton* update_ = nullptr;
    QRadioButton* verify_ = nullptr;
    QPushButton* file_ = nullptr;
    QLabel* fileName_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* openLog_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* warning_ = nullptr;
    std::vector<Counter> counters_;
    TileFlowLayout* tileLayout_ = nullptr;
    std::vector<StationTile*> tiles_;
    QTimer* ticker_ = nullptr;
};

} // namespace lumbra
