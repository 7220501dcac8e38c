/*
 * Builds the station's main window and carries traffic both ways between its widgets and the
 * presenter. Clicks, timer ticks and close requests go to presenter_ and are dropped while it is
 * null; the presenter answers through the view methods, which only set widgets. Tiles are
 * addressed by index, so tiles_ and tileLayout_ must hold the same tiles in the same order, and
 * insertTile and removeTile change both. Widgets belong to their Qt parents, and the raw pointers
 * kept here do not own them.
 */
#include "window/qt/StationWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "station/OpenFailure.h"
#include "station/StationPresenter.h"
#include "window/qt/StationTile.h"
#include "window/qt/TileFlowLayout.h"
#include "window/qt/uDialogs.h"

namespace lumbra {

namespace {

constexpr int cTickMs = 1000;
constexpr int cTileSpacing = 8;
constexpr double cCounterScale = 1.8;

enum CounterIndex { cUpdated, cFailed, cVerified, cDiffers, cYield, cAverage };

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QPushButton* button(const char* name, const QString& caption) {
    auto* created = new QPushButton(caption);
    created->setObjectName(QString::fromLatin1(name));
    return created;
}

void setLarge(QLabel& label, double scale) {
    QFont font = label.font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label.setFont(font);
}

} // namespace

// Runs before setPresenter, so the handlers connected here look at presenter_ when they fire, not
// when they are connected. The controls are created before any tile because orderTiles starts its
// chain at openLog_.
StationWindow::StationWindow() {
    setWindowTitle(QStringLiteral("Lumbra Station"));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(createControls());
    layout->addWidget(createCounters());
    layout->addWidget(createTiles(), 1);
    setCentralWidget(central);
    ticker_ = new QTimer(this);
    // Only the interval is set here; the timer stands still until setTicking(true).
    ticker_->setInterval(cTickMs);
    connect(ticker_, &QTimer::timeout, this, [this] {
        if (presenter_)
            presenter_->tick();
    });
    const QSize tile = StationTile::tileSize(*this);
    // Room for three columns and three rows: with tiles of 440 by 280 the window opens at 3 * 448
    // + 32 = 1376 by 840.
    resize(3 * (tile.width() + cTileSpacing) + 4 * cTileSpacing, 3 * tile.height());
}

StationWindow::~StationWindow() = default;

// Click is a pointer to a StationPresenter method without parameters. With this as the context
// object, Qt drops the connection when the window is destroyed.
template <typename Click> void StationWindow::forward(QPushButton* clicked, Click click) {
    connect(clicked, &QPushButton::clicked, this, [this, click] {
        if (presenter_)
            (presenter_->*click)();
    });
}

QWidget* StationWindow::createControls() {
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    update_ = new QRadioButton(QStringLiteral("&Update"));
    update_->setObjectName(QStringLiteral("modeUpdate"));
    verify_ = new QRadioButton(QStringLiteral("&Verify"));
    verify_->setObjectName(QStringLiteral("modeVerify"));
    auto* mode = new QButtonGroup(box);
    mode->addButton(update_);
    mode->addButton(verify_);
    update_->setChecked(true);
    // clicked comes from the operator's action only, unlike toggled, so the setChecked calls here
    // and in showControls do not echo back to the presenter as a new choice.
    connect(update_, &QRadioButton::clicked, this, [this] {
        if (presenter_)
            presenter_->updateChosen();
    });
    connect(verify_, &QRadioButton::clicked, this, [this] {
        if (presenter_)
            presenter_->verifyChosen();
    });
    file_ = button("btnImageFile", QStringLiteral("&Image file\u2026"));
    // Hidden until showControls reports fileVisible.
    file_->setVisible(false);
    fileName_ = new QLabel;
    fileName_->setObjectName(QStringLiteral("lblImageFile"));
    fileName_->setTextFormat(Qt::PlainText);
    start_ = button("btnStart", QStringLiteral("&Start"));
    stop_ = button("btnStop", QStringLiteral("S&top"));
    stop_->setEnabled(false);
    openLog_ = button("btnOpenLog", QStringLiteral("Open results &log"));
    forward(file_, &StationPresenter::fileClick);
    forward(start_, &StationPresenter::startClick);
    forward(stop_, &StationPresenter::stopClick);
    forward(openLog_, &StationPresenter::openLogClick);
    for (QWidget* widget : std::initializer_list<QWidget*>{update_, verify_, file_, fileName_, start_, stop_})
        buttons->addWidget(widget);
    buttons->addStretch(1);
    buttons->addWidget(openLog_);
    rows->addLayout(buttons);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("lblStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    rows->addWidget(status_);
    // Selectable: the operator can copy a record that is not in the log.
    warning_ = new QLabel;
    warning_->setObjectName(QStringLiteral("lblWarning"));
    warning_->setWordWrap(true);
    warning_->setTextFormat(Qt::PlainText);
    warning_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    warning_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    warning_->setVisible(false);
    rows->addWidget(warning_);
    return box;
}

QWidget* StationWindow::createCounters() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    // The order is shared with the values array in showCounters, which is read by the same index;
    // a counter added here needs its value at the same place there.
    counters_ = {{"Updated"}, {"Failed"}, {"Verified"}, {"Differs"}, {"Yield"}, {"Average time"}};
    for (int column = 0; column < int(counters_.size()); ++column) {
        Counter& counter = counters_[size_t(column)];
        auto* caption = new QLabel(QString::fromLatin1(counter.caption));
        counter.value = new QLabel;
        // The caption without its spaces makes the name: "Average time" gives countAveragetime, so
        // rewording a caption also renames the label for whoever looks it up.
        counter.value->setObjectName(QStringLiteral("count") + QString::fromLatin1(counter.caption).remove(' '));
        setLarge(*counter.value, cCounterScale);
        grid->addWidget(caption, 0, column);
        grid->addWidget(counter.value, 1, column);
    }
    return box;
}

QWidget* StationWindow::createTiles() {
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("tiles"));
    // The canvas follows the area's width, and that change of width is what makes the layout count
    // its columns again.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus); // Tab goes from the buttons straight to the tiles
    auto* canvas = new QWidget;
    tileLayout_ = new TileFlowLayout(canvas, StationTile::tileSize(*this), cTileSpacing);
    area->setWidget(canvas);
    return area;
}

// The count from the last layout pass; it is 1 before the first one.
int StationWindow::tileColumns() const {
    return tileLayout_->columns();
}

// Queued even when called from the window's own thread: the task runs later from the event loop,
// never inside post(). This lets another thread hand work to the widgets, which only the window's
// thread may touch.
void StationWindow::post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool StationWindow::ask(const Question& question) {
    return askConfirm(this, text(question.text()), question.yesIsDefault);
}

std::string StationWindow::chooseFile() {
    return currentDialogs().openFileName(this, QString()).toStdString();
}

void StationWindow::showError(const std::string& message) {
    // Qualified because the member of the same name hides the free function.
    lumbra::showError(this, text(message));
}

// The warning stays until the next call; an empty message hides it and gives its room back.
void StationWindow::showWarning(const std::string& message) {
    warning_->setText(text(message));
    warning_->setVisible(!message.empty());
}

// An index past the end appends: insertWidget clamps it for the layout and std::min does so for
// the vector, so both put the tile in the same place.
void StationWindow::insertTile(size_t at, const TileView& tile) {
    auto* created = new StationTile(nullptr, [this](StationTile& activated) { tileActivated(activated); });
    created->show(tile);
    // The tile was made without a parent; this call puts it on the canvas, which owns it from then
    // on. It must come before orderTiles, since setTabOrder links only widgets of one window.
    tileLayout_->insertWidget(int(at), created);
    tiles_.insert(tiles_.begin() + long(std::min(at, tiles_.size())), created);
    orderTiles();
}

// Tab goes through the tiles in the order they are shown.
void StationWindow::orderTiles() {
    // The whole chain is rebuilt because a tile may be inserted in the middle: openLog_, then tile
    // 0, tile 1 and so on.
    QWidget* before = openLog_;
    for (StationTile* tile : tiles_) {
        setTabOrder(before, tile);
        before = tile;
    }
}

void StationWindow::updateTile(size_t at, const TileView& tile) {
    if (at < tiles_.size())
        tiles_[at]->show(tile);
}

// Later tiles move down by one, so an index kept from before the call may mean another tile. An
// index out of range is ignored.
void StationWindow::removeTile(size_t at) {
    if (at >= tiles_.size())
        return;
    StationTile* removed = tiles_[at];
    tiles_.erase(tiles_.begin() + long(at));
    delete removed; // leaves the layout with it
}

void StationWindow::clearTiles() {
    // Taken from the back, so that no remaining tile changes its index on the way.
    while (!tiles_.empty())
        removeTile(tiles_.size() - 1);
}

// The index is looked up at each activation because it shifts: with tiles A, B and C, removing A
// turns C from 2 into 1.
void StationWindow::tileActivated(StationTile& tile) {
    const auto found = std::find(tiles_.begin(), tiles_.end(), &tile);
    if (presenter_ && found != tiles_.end())
        presenter_->tileActivated(size_t(found - tiles_.begin()));
}

void StationWindow::showCounters(const StationCounters& counters) {
    const auto number = [](int value) { return QString::number(value); };
    const QString values[] = {number(counters.updated), number(counters.failed), number(counters.verified),
                              number(counters.differs), text(counters.yield),    text(counters.average)};
    for (size_t k = 0; k < counters_.size(); ++k) {
        counters_[k].value->setText(values[k]);
        // The value label alone does not say what it counts, so a screen reader gets both parts,
        // such as "Failed: 3".
        counters_[k].value->setAccessibleName(QString::fromLatin1(counters_[k].caption) + ": " + values[k]);
    }
}

void StationWindow::showControls(const StationControls& controls) {
    start_->setEnabled(controls.startEnabled);
    stop_->setEnabled(controls.stopEnabled);
    update_->setEnabled(controls.modeEnabled);
    verify_->setEnabled(controls.modeEnabled);
    (controls.verify ? verify_ : update_)->setChecked(true);
    file_->setVisible(controls.fileVisible);
    file_->setEnabled(controls.fileEnabled);
    fileName_->setVisible(controls.fileVisible);
    fileName_->setText(controls.fileName.empty() ? QStringLiteral("built-in image") : text(controls.fileName));
    status_->setText(text(controls.status));
}

void StationWindow::showReport(const std::string& title, const std::vector<std::string>& lines) {
    auto* dialog = new QDialog(this);
    // Shown without blocking, so the runs go on and several reports can be open at once; each
    // dialog deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(text(title));
    auto* layout = new QVBoxLayout(dialog);
    auto* memo = new QPlainTextEdit;
    memo->setObjectName(QStringLiteral("reportLines"));
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    for (const std::string& line : lines)
        memo->appendPlainText(text(line));
    layout->addWidget(memo);
    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(width() * 3 / 4, height() * 2 / 3);
    dialog->show();
    // Puts the focus on the button instead of the text, so the keyboard can close the report at
    // once.
    close->setFocus();
}

// error is written only when the result is false; on success it keeps what the caller had in it.
bool StationWindow::openFile(const std::string& path, std::string& error) {
    const QString file = text(path);
    if (!QFileInfo::exists(file)) {
        error = cLogNotWrittenYet;
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file))) {
        error = cNoProgramForIt;
        return false;
    }
    return true;
}

// Turning it on while it runs starts the current second anew.
void StationWindow::setTicking(bool on) {
    if (on)
        ticker_->start();
    else
        ticker_->stop();
}

// Goes through closeEvent like the operator's own close, so the presenter is asked here too and
// can still refuse.
void StationWindow::closeWindow() {
    close();
}

// The presenter decides: false from closeRequested keeps the window open. Without a presenter the
// window closes freely.
void StationWindow::closeEvent(QCloseEvent* event) {
    event->setAccepted(!presenter_ || presenter_->closeRequested());
}

} // namespace lumbra
