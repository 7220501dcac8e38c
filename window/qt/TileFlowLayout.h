// Tiles of one size in rows as wide as the widget allows: columns = width / tile width, laid
// out again whenever the width changes. Its height follows the rows, so a scroll area over
// it scrolls vertically only.
#pragma once
#include <QLayout>
#include <QList>
#include <QSize>

namespace lumbra {

// How many tiles of tileWidth fit side by side in width, spacing between them; at least one.
int tileColumns(int width, int tileWidth, int spacing);

class TileFlowLayout final : public QLayout {
public:
    TileFlowLayout(QWidget* parent, QSize tile, int spacing);
    ~TileFlowLayout() override;

    // Puts widget before the item at (at == count(): last).
    void insertWidget(int at, QWidget* widget);
    int columns() const { return columns_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int columnsFor(int width) const;

    QList<QLayoutItem*> items_;
    QSize tile_;
    int spacing_;
    int columns_ = 1;
};

} // namespace lumbra
