#include "window/qt/uDialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <cmath>

#include "operator/uRunControl.h"

namespace lumbra {

namespace {

ModalDialogs* gDialogs = nullptr;

const QString cProgramName = QString::fromLatin1(cAppTitle);

constexpr int cFileDialogDpi = 96;
constexpr int cFileDialogWidth = 700;
constexpr int cFileDialogHeight = 450;

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, cProgramName, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText); // messages name ports and files: never read as markup
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    currentDialogs().exec(box);
}

// A file chooser large enough to show long names and several columns at once; Qt's own
// default is cramped.
QString chooseFile(QWidget* parent, const QString& directory, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, QString(), directory);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.resize(designPx(&dialog, cFileDialogWidth, cFileDialogDpi),
                  designPx(&dialog, cFileDialogHeight, cFileDialogDpi));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

int ModalDialogs::exec(QDialog& dialog) {
    return dialog.exec();
}

QString ModalDialogs::openFileName(QWidget* parent, const QString& directory) {
    return chooseFile(parent, directory, QFileDialog::AcceptOpen);
}

QString ModalDialogs::saveFileName(QWidget* parent, const QString& directory) {
    return chooseFile(parent, directory, QFileDialog::AcceptSave);
}

ModalDialogs& currentDialogs() {
    static ModalDialogs real;
    return gDialogs ? *gDialogs : real;
}

void setCurrentDialogs(ModalDialogs* dialogs) {
    gDialogs = dialogs;
}

bool askConfirm(QWidget* parent, const QString& text, bool yesIsDefault) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(yesIsDefault ? yes : no);
    box.setEscapeButton(no);
    currentDialogs().exec(box);
    return box.clickedButton() == yes;
}

void showMessage(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::NoIcon, text);
}

void showError(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Critical, text);
}

void moveFrameTo(QWidget& window, const QPoint& place) {
    // QWidget::move() counts the frame the widget last heard of, which lags behind the window
    // manager. A known frame places the window inside it; a window the window manager has not
    // framed yet asks it to put the frame there.
    QWindow* native = window.isVisible() ? window.windowHandle() : nullptr;
    if (!native) {
        window.move(place);
        return;
    }
    const QMargins frame = native->frameMargins();
    if (frame.isNull())
        native->setFramePosition(place);
    else
        window.setGeometry(QRect(place + QPoint(frame.left(), frame.top()), window.size()));
}

int designPx(const QWidget* widget, int px, int designDpi) {
    return static_cast<int>(std::lround(px * widget->logicalDpiY() / static_cast<double>(designDpi)));
}

QMargins frameMargins(const QWidget& window) {
    if (window.isVisible() && window.windowHandle())
        return window.windowHandle()->frameMargins();
    const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible() || !owner->windowHandle())
        return {};
    return owner->windowHandle()->frameMargins();
}

QRect outerGeometry(const QWidget& window) {
    // Asked of the window itself: the widget's copy of the frame lags behind the window manager.
    if (window.isVisible() && window.windowHandle())
        return window.geometry().marginsAdded(window.windowHandle()->frameMargins());
    return QRect(window.pos(), window.frameGeometry().size());
}

} // namespace lumbra
