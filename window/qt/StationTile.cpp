/*
 * Draws one port's state as a framed panel of fixed size. The constructor builds the labels and
 * the bar once; after that show() copies a TileView into them and recolours the background only
 * when the tone differs from tone_. Enter and double clicks go out through activated_ with the
 * tile itself as the argument, so a tile need not know its position. activated_ is called without
 * a check and must hold a callable.
 */
#include "window/qt/StationTile.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lumbra {

namespace {

constexpr int cFocusedFrame = 3;

QColor toneColour(TileTone tone) {
    switch (tone) {
    case TileTone::waiting: return QColor(0xdd, 0xdd, 0xdd);
    case TileTone::busy: return QColor(0xc6, 0xdc, 0xfa);
    case TileTone::passed: return QColor(0xc3, 0xe6, 0xc4);
    case TileTone::failed: return QColor(0xf4, 0xc2, 0xbe);
    case TileTone::warning: return QColor(0xff, 0xdf, 0x9e);
    }
    // Reached only by a value outside the named tones; without a default label a compiler can warn
    // when a new tone has no colour.
    return QColor(Qt::lightGray);
}

// The label starts without a parent; addWidget hands it to the widget the layout stands on, which
// then owns it. A 10 pt default font at scale 1.4 becomes 14 pt.
QLabel* addLabel(QVBoxLayout& layout, const char* name, double scale, bool bold) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    // A tile shows what the converter and the worker told: never read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    layout.addWidget(label);
    return label;
}

} // namespace

StationTile::StationTile(QWidget* parent, std::function<void(StationTile&)> activated)
    : QFrame(parent), activated_(std::move(activated)) {
    setObjectName(QStringLiteral("tile"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    setFixedSize(tileSize(*this));
    auto* layout = new QVBoxLayout(this);
    port_ = addLabel(*layout, "tilePort", 1.4, true);
    serial_ = addLabel(*layout, "tileSerial", 1, false);
    logger_ = addLabel(*layout, "tileLogger", 1, false);
    state_ = addLabel(*layout, "tileState", 1.4, true);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("tileProgress"));
    progress_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(progress_);
    elapsed_ = addLabel(*layout, "tileElapsed", 1, false);
    result_ = addLabel(*layout, "tileResult", 1, false);
    result_->setWordWrap(true);
    result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(result_, 1);
    // show() skips a tone equal to tone_, which starts as waiting, so without this call a tile
    // first shown as waiting would keep the default palette.
    showTone(TileTone::waiting);
}

// Measured in text lines, so the tile grows with the font: a line spacing of 20 gives 440 by 280.
QSize StationTile::tileSize(const QWidget& widget) {
    const int line = widget.fontMetrics().lineSpacing();
    return QSize(22 * line, 14 * line);
}

void StationTile::show(const TileView& tile) {
    port_->setText(QString::fromStdString(tile.port));
    serial_->setText(tile.serial.empty() ? QString()
                                         : QStringLiteral("Converter ") + QString::fromStdString(tile.serial));
    logger_->setText(QString::fromStdString(tile.logger));
    state_->setText(QString::fromStdString(tile.state));
    // The bar keeps QProgressBar's default range of 0 to 100.
    progress_->setValue(tile.progress);
    elapsed_->setText(QString::fromStdString(tile.elapsed));
    result_->setText(QString::fromStdString(tile.result));
    setAccessibleName(QString::fromStdString(tile.accessibleText()));
    if (tile.tone != tone_)
        showTone(tile.tone);
}

void StationTile::showTone(TileTone tone) {
    tone_ = tone;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, toneColour(tone));
    // Fixed together with the pale backgrounds: a dark desktop theme would otherwise put light
    // text on them.
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
}

void StationTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return activated_(*this);
    QFrame::keyPressEvent(event);
}

void StationTile::mouseDoubleClickEvent(QMouseEvent* event) {
    (void)event;
    activated_(*this);
}

// The focused tile has a thicker frame: the keyboard's place is seen among the tiles.
void StationTile::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    // The tile's size is fixed, so the thicker frame does not move its neighbours.
    setLineWidth(cFocusedFrame);
}

void StationTile::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    setLineWidth(1);
}

} // namespace lumbra
