/*
 * Keeps a time-stamped log in a read-only text box and holds its window docked below the main
 * window. The text box is the only store: the line lists, the clipboard copy and the saved file
 * are all read back from it. Docking depends on the window frames, which a window manager may
 * settle only after showing, so it runs at creation, at the first showing and again when a move
 * reveals a changed frame.
 */
#include "window/qt/uProtocol.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "engine/Clock.h"
#include "operator/FormDesign.h"
#include "operator/ReportFile.h"
#include "operator/uNotifyHandler.h"
#include "window/qt/WindowHints.h"
#include "window/qt/uDialogs.h"

namespace lumbra {

namespace {

using namespace protocolDesign;
} // namespace

TfrmProtocol::TfrmProtocol(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Memo1(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("frmProtocol"));
    setWindowTitle(QStringLiteral("Report"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    createContextMenu();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    // Must come before FormCreate(): fitting replaces only the width and keeps the height set
    // here.
    resize(designPx(this, cClientWidth, cDpi), designPx(this, cClientHeight, cDpi));
    FormCreate();
}

void TfrmProtocol::FormCreate() {
    fitToMainWindow();
    Clear();
}

void TfrmProtocol::fitToMainWindow() {
    const QRect mainFrame = outerGeometry(*parentWidget());
    const QMargins frame = frameMargins(*this);
    // resize() takes the size without the frame: under an 800 pixel main window, side frames of 4
    // pixels each leave 792.
    resize(mainFrame.width() - frame.left() - frame.right(), height());
    dockUnder(mainFrame);
}

void TfrmProtocol::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    requestDecoration(*this, {WindowBorder::sizeable, false, false, false});
    // Later showings leave the place and width alone, so a window the operator moved stays there.
    if (!shownBefore_)
        fitToMainWindow();
    shownBefore_ = true;
}

void TfrmProtocol::closeEvent(QCloseEvent* event) {
    // Spontaneous means the request came from the window system; a close() by the program still
    // goes through.
    if (event->spontaneous())
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void TfrmProtocol::Add(const std::string& sLine) {
    Memo1->appendPlainText(QString::fromStdString(reportLine(currentClock().localNow(), sLine)));
    QScrollBar* bar = Memo1->verticalScrollBar();
    // Appending follows the text only if the view was already at the end; this brings the new line
    // into view after scrolling back, too.
    bar->setValue(bar->maximum());
}

void TfrmProtocol::Clear() {
    Memo1->clear();
}

QStringList TfrmProtocol::lines() const {
    const QString text = Memo1->toPlainText();
    // Splitting an empty text would give one empty line instead of none.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TfrmProtocol::dockUnder(const QRect& mainFrame) {
    const QPoint place(mainFrame.left(), mainFrame.top() + mainFrame.height());
    // Recorded before the move, so the move event it causes finds the frame unchanged and doesn't
    // fit the window again.
    dockedFrame_ = frameMargins(*this);
    if (outerGeometry(*this).topLeft() != place)
        moveFrameTo(*this, place);
}

void TfrmProtocol::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible() && frameMargins(*this) != dockedFrame_)
        fitToMainWindow();
}

std::vector<std::string> TfrmProtocol::reportLines() const {
    std::vector<std::string> result;
    for (const QString& line : lines())
        result.push_back(line.toStdString());
    return result;
}

void TfrmProtocol::copyToClipboard() const {
    const QString selected = Memo1->textCursor().selectedText();
    // A selection spanning lines carries paragraph separators instead of line breaks.
    const QString text = selected.isEmpty() ? Memo1->toPlainText()
                                            : QString(selected).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QApplication::clipboard()->setText(text);
}

void TfrmProtocol::saveAs() {
    const QString path = currentDialogs().saveFileName(this, QDir::homePath());
    if (path.isEmpty())
        return;
    if (const auto failure = saveReport(path.toStdString(), reportLines()))
        showError(this, QString::fromStdString(*failure));
}

void TfrmProtocol::createContextMenu() {
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName(QStringLiteral("mnuReport"));
    QAction* copy = contextMenu_->addAction(QStringLiteral("Copy"), this, &TfrmProtocol::copyToClipboard);
    copy->setObjectName(QStringLiteral("menReportCopy"));
    QAction* save = contextMenu_->addAction(QStringLiteral("Save as..."), this, &TfrmProtocol::saveAs);
    save->setObjectName(QStringLiteral("menReportSaveAs"));
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The text box reports the position in its viewport's coordinates, so the viewport has to map
    // it to the screen.
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { contextMenu_->popup(Memo1->viewport()->mapToGlobal(pos)); });
}

} // namespace lumbra
