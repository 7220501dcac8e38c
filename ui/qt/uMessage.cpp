/*
 * Shows one text in a read-only memo with an OK button and blocks until the window is closed. The
 * constructor scales the layout and fixes the height; showMsg() then adapts only width, position
 * and text to the main window, so one object serves any number of messages.
 */
#include "ui/qt/uMessage.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/uDialogs.h"

namespace {
// Sizes are in pixels at 120 dpi and scaled by designPx(), except cInset, which showMsg() uses as
// it stands.
constexpr int cDesignDpi = 120;
constexpr int cDesignClientWidth = 435;
constexpr int cDesignClientHeight = 101;
constexpr int cMemoMargin = 3;
constexpr int cPanelHeight = 45;
constexpr int cButtonWidth = 93;
constexpr int cButtonHeight = 39;
constexpr int cButtonMargin = 3;
constexpr int cInset = 10;
} // namespace

// Panel1 must be initialised before Button1, which takes it as parent; the declaration order in
// the class ensures this. The window flags leave a title bar without a close button.
TfrmMessage::TfrmMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Memo1(new QPlainTextEdit(this)),
      Panel1(new QWidget(this)), Button1(new QPushButton(QStringLiteral("OK"), Panel1)) {
    setObjectName(QStringLiteral("frmMessage"));
    setWindowTitle(QStringLiteral("Information"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(designPx(this, cPanelHeight, cDesignDpi));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(designPx(this, cButtonMargin, cDesignDpi), designPx(this, cButtonMargin, cDesignDpi),
                         designPx(this, cButtonWidth, cDesignDpi), designPx(this, cButtonHeight, cDesignDpi));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmMessage::Button1Click);

    auto* layout = new QVBoxLayout(this);
    const int margin = designPx(this, cMemoMargin, cDesignDpi);
    layout->setContentsMargins(margin, margin, margin, 0);
    layout->setSpacing(margin);
    layout->addWidget(Memo1);
    layout->addWidget(Panel1);
    resize(designPx(this, cDesignClientWidth, cDesignDpi), designPx(this, cDesignClientHeight, cDesignDpi));
    setFixedHeight(height());
}

// The given frame is an outer one, so the window's own frame is taken off the width and added to
// the height. For 100, 50, 600, 400, a frame of 2 by 30 and an inner height of 101, the inner
// width is 578 and the position 110, 309; the bottom edge is at 440, 10 above 450.
void TfrmMessage::showMsg(const std::string& sMsg, int x, int y, int w, int h) {
    const QSize frameExtra = frameGeometry().size() - size();
    const int outerHeight = height() + frameExtra.height();
    resize(w - 2 * cInset - frameExtra.width(), height());
    move(x + cInset, y + h - outerHeight - cInset);
    Memo1->setPlainText(QString::fromStdString(sMsg));
    Button1->setFocus();
    currentDialogs().exec(*this);
}

QString TfrmMessage::text() const {
    return Memo1->toPlainText();
}

void TfrmMessage::Button1Click() {
    accept();
}
