/*
 * Places equal tiles row by row and derives the column count from the width at hand. Both
 * heightForWidth and setGeometry go through columnsFor, so the height promised to the parent
 * matches the rows then laid out.
 */
#include "window/qt/TileFlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace lumbra {

int tileColumns(int width, int tileWidth, int spacing) {
    if (tileWidth <= 0)
        return 1;
    // The last tile needs no gap after it, hence the added spacing: at width 916, tiles of 300 and
    // spacing 8 give 924 / 308 = 3, where 916 / 308 would give 2.
    return std::max(1, (width + spacing) / (tileWidth + spacing));
}

TileFlowLayout::TileFlowLayout(QWidget* parent, QSize tile, int spacing)
    : QLayout(parent), tile_(tile), spacing_(spacing) {}

// Deletes the layout items only; the widgets belong to their parent.
TileFlowLayout::~TileFlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TileFlowLayout::insertWidget(int at, QWidget* widget) {
    addChildWidget(widget);
    items_.insert(std::clamp(at, 0, count()), new QWidgetItem(widget));
    invalidate();
}

void TileFlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

// QLayout walks the items until it gets null, so an index past the end must give null.
QLayoutItem* TileFlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_.at(index) : nullptr;
}

QLayoutItem* TileFlowLayout::takeAt(int index) {
    return index >= 0 && index < count() ? items_.takeAt(index) : nullptr;
}

int TileFlowLayout::columnsFor(int width) const {
    const QMargins margins = contentsMargins();
    return tileColumns(width - margins.left() - margins.right(), tile_.width(), spacing_);
}

int TileFlowLayout::heightForWidth(int width) const {
    // Rounds up: 7 tiles in 3 columns make (7 + 2) / 3 = 3 rows. With no tiles the height would be
    // minus one spacing, so it is held at 0 below.
    const int rows = (count() + columnsFor(width) - 1) / columnsFor(width);
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom() + std::max(0, rows * (tile_.height() + spacing_) - spacing_);
}

QSize TileFlowLayout::sizeHint() const {
    return minimumSize();
}

QSize TileFlowLayout::minimumSize() const {
    const QMargins margins = contentsMargins();
    return QSize(tile_.width() + margins.left() + margins.right(), heightForWidth(tile_.width()));
}

void TileFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inside = rect.marginsRemoved(contentsMargins());
    // Takes the outer width, since columnsFor subtracts the margins itself.
    columns_ = columnsFor(rect.width());
    for (int k = 0; k < count(); ++k) {
        const int row = k / columns_, column = k % columns_;
        const QPoint place(inside.left() + column * (tile_.width() + spacing_),
                           inside.top() + row * (tile_.height() + spacing_));
        items_.at(k)->setGeometry(QRect(place, tile_));
    }
}

} // namespace lumbra
