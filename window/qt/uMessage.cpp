/*
 * Shows one notice text in a modal dialog laid over the lower part of the main window. showMsg()
 * stores the main window's outer rectangle, places the dialog, sets the text and blocks until it
 * is closed. The place depends on the dialog's own frame, which may be known only once the window
 * is mapped, so moveEvent() repeats the placing when the frame differs from the one last used.
 */
#include "window/qt/uMessage.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "operator/FormDesign.h"
#include "window/qt/WindowHints.h"
#include "window/qt/uDialogs.h"

namespace lumbra {

namespace {

using namespace messageDesign;
} // namespace

TfrmMessage::TfrmMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Memo1(new QPlainTextEdit(this)),
      Panel1(new QWidget(this)), Button1(new QPushButton(QStringLiteral("OK"), Panel1)) {
    setObjectName(QStringLiteral("frmMessage"));
    setWindowTitle(QStringLiteral("Information"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(designPx(this, cPanelHeight, cDpi));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(designPx(this, cButtonMargin, cDpi), designPx(this, cButtonMargin, cDpi),
                         designPx(this, cButtonWidth, cDpi), designPx(this, cButtonHeight, cDpi));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmMessage::Button1Click);

    auto* layout = new QVBoxLayout(this);
    const int margin = designPx(this, cMemoMargin, cDpi);
    layout->setContentsMargins(margin, margin, margin, 0);
    layout->setSpacing(margin);
    layout->addWidget(Memo1);
    layout->addWidget(Panel1);
    setFixedSize(designPx(this, cClientWidth, cDpi), designPx(this, cClientHeight, cDpi));
}

void TfrmMessage::showMsg(const std::string& sMsg, int x, int y, int w, int h) {
    mainFrame_ = QRect(x, y, w, h);
    placeOverMainWindow();
    Memo1->setPlainText(QString::fromStdString(sMsg));
    Button1->setFocus();
    currentDialogs().exec(*this);
}

void TfrmMessage::placeOverMainWindow() {
    if (mainFrame_.isNull())
        return;
    const QMargins frame = frameMargins(*this);
    // Recorded before moving: a move event caused below then finds the same frame and does not
    // place again.
    placedFrame_ = frame;
    // For a main frame 400 wide, an inset of 10 and side borders of 4, the client width is 400 -
    // 20 - 8 = 372.
    const int clientWidth = mainFrame_.width() - 2 * cInset - frame.left() - frame.right();
    const int outerHeight = height() + frame.top() + frame.bottom();
    // Measured up from the main frame's bottom edge, since the notice keeps its height and only
    // its width follows.
    const QPoint place(mainFrame_.left() + cInset, mainFrame_.top() + mainFrame_.height() - outerHeight - cInset);
    if (width() != clientWidth)
        setFixedSize(clientWidth, height());
    if (outerGeometry(*this).topLeft() != place)
        moveFrameTo(*this, place);
}

void TfrmMessage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    requestDecoration(*this, {WindowBorder::dialog, false, false, false});
}

// A window manager adds its frame when it maps the window; once it is known, the place follows.
void TfrmMessage::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (isVisible() && frameMargins(*this) != placedFrame_)
        placeOverMainWindow();
}

QString TfrmMessage::text() const {
    return Memo1->toPlainText();
}

void TfrmMessage::Button1Click() {
    // Ends the modal loop, so showMsg() returns; the dialog is only hidden and can serve the next
    // notice.
    accept();
}

} // namespace lumbra
