// TfrmMessage: the notice window, one message with an OK button placed over the lower
// part of the main window.
#pragma once
#include <QDialog>
#include <QMargins>
#include <QRect>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace lumbra {

class TfrmMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessage(QWidget* parent);

    // Shows sMsg modally over the main window whose outer frame is x, y, w, h: its own outer
    // frame inset by 10 pixels on both sides, its bottom edge 10 pixels above the main window's.
    void showMsg(const std::string& sMsg, int x, int y, int w, int h);
    QString text() const;

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void Button1Click();
    // Sizes and moves the window so that its outer frame lies where showMsg wants it.
    void placeOverMainWindow();

    QRect mainFrame_;      // the main window's outer frame of the current showing
    QMargins placedFrame_; // the frame this window had when it was last placed

    QPlainTextEdit* Memo1;
    QWidget* Panel1;
    QPushButton* Button1;
};

} // namespace lumbra
