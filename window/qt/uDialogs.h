// Every modal dialog and file chooser of the window goes through one seam, so that tests
// can answer them unattended.
#pragma once
#include <QMargins>
#include <QRect>
#include <QString>

class QDialog;
class QWidget;

namespace lumbra {

class ModalDialogs {
public:
    virtual ~ModalDialogs() = default;
    // Shows the dialog modally and returns its result.
    virtual int exec(QDialog& dialog);
    // Full name of an existing file the operator picked; empty when cancelled. The real file
    // choosers open at 700 x 450 design pixels (96 per inch).
    virtual QString openFileName(QWidget* parent, const QString& directory);
    // Full name of the file to write; empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& directory);
};

// The dialogs in use; tests may install their own (nullptr restores the real ones).
ModalDialogs& currentDialogs();
void setCurrentDialogs(ModalDialogs* dialogs);

// A modal question titled "Confirm" with a question icon and the buttons "Yes" and "No";
// true only for "Yes". yesIsDefault chooses the button Enter presses.
bool askConfirm(QWidget* parent, const QString& text, bool yesIsDefault = true);
// A modal message with one "OK" button, titled with the program's name.
void showMessage(QWidget* parent, const QString& text);
// The same for a failure the operator should see.
void showError(QWidget* parent, const QString& text);

// A window's outer rectangle, frame included; also right for a hidden window that was
// moved, whose frame Qt places only when it is shown.
QRect outerGeometry(const QWidget& window);

// The frame a window manager drew around window: known once the window was shown; before that
// the frame of the window it belongs to, which the same window manager drew. Empty without a
// window manager.
QMargins frameMargins(const QWidget& window);

// Moves window so that its outer frame's top left corner lies at place.
void moveFrameTo(QWidget& window, const QPoint& place);

// A size of the window design, given at designDpi, at the widget's screen resolution.
int designPx(const QWidget* widget, int px, int designDpi);

} // namespace lumbra
