/*
 * Routes the modal windows of the program through one replaceable object, so that a caller which
 * installs its own ModalDialogs decides how they run. Message boxes are built here and then passed
 * to currentDialogs().exec(), and the answer is read from the box afterwards. Two geometry helpers
 * for the forms stand beside them.
 */
#include "ui/qt/uDialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>

namespace {

ModalDialogs* gDialogs = nullptr;

const QString cProgramName = QStringLiteral("Lumbra Firmware Update");

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, cProgramName, text, QMessageBox::NoButton, parent);
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    currentDialogs().exec(box);
}

} // namespace

int ModalDialogs::exec(QDialog& dialog) {
    return dialog.exec();
}

QString ModalDialogs::openFileName(QWidget* parent, const QString& directory) {
    return QFileDialog::getOpenFileName(parent, QString(), directory);
}

QString ModalDialogs::saveFileName(QWidget* parent, const QString& directory) {
    return QFileDialog::getSaveFileName(parent, QString(), directory);
}

// An installed object wins over the built-in one. It is not owned, so it must stay alive until
// setCurrentDialogs(nullptr) is called.
ModalDialogs& currentDialogs() {
    static ModalDialogs real;
    return gDialogs ? *gDialogs : real;
}

void setCurrentDialogs(ModalDialogs* dialogs) {
    gDialogs = dialogs;
}

bool askConfirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape counts as No. A box that ends without a click has no clicked button, so the answer is
    // false then too.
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

// Multiplies before dividing and rounds to the nearest pixel: 37 at design 96 on a 120 dpi screen
// is 46.25, hence 46.
int designPx(const QWidget* widget, int px, int designDpi) {
    return static_cast<int>(std::lround(px * widget->logicalDpiY() / static_cast<double>(designDpi)));
}

// pos() of a top-level window already includes the frame but size() does not, so the size comes
// from frameGeometry().
QRect outerGeometry(const QWidget& window) {
    return QRect(window.pos(), window.frameGeometry().size());
}
