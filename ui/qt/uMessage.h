// TfrmMessage: the notice window, one message with an OK button placed over the lower
// part of the main window.
#pragma once
#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

class TfrmMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMessage(QWidget* parent);

    // Shows sMsg modally over the main window whose outer frame is x, y, w, h: inset by
    // 10 pixels on both sides, its bottom edge 10 pixels above the main window's.
    void showMsg(const std::string& sMsg, int x, int y, int w, int h);
    QString text() const;

private:
    void Button1Click();

    QPlainTextEdit* Memo1;
    QWidget* Panel1;
    QPushButton* Button1;
};
