// One port's tile in the station window: port, converter, logger, the state in words, the
// progress, the elapsed time and the result, on a background coloured by the state's tone.
// It takes the focus; Enter or a double click asks for its run's report.
#pragma once
#include <QFrame>
#include <functional>

#include "station/StationWindowView.h"

class QLabel;
class QProgressBar;

namespace lumbra {

class StationTile final : public QFrame {
public:
    StationTile(QWidget* parent, std::function<void(StationTile&)> activated);
    void show(const TileView& tile);
    // The size every tile has.
    static QSize tileSize(const QWidget& widget);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showTone(TileTone tone);

    std::function<void(StationTile&)> activated_;
    TileTone tone_ = TileTone::waiting;
    QLabel* port_;
    QLabel* serial_;
    QLabel* logger_;
    QLabel* state_;
    QProgressBar* progress_;
    QLabel* elapsed_;
    QLabel* result_;
};

} // namespace lumbra
