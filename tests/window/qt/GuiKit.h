// Test kit for the window: scripted modal dialogs, a fake port list and port events, fake
// per-user settings, workers that never start, and a fixture that opens the main window.
#pragma once
#include <gtest/gtest.h>

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operator/Settings.h"
#include "operator/uPortList.h"
#include "tests/operator/ParkedWorkers.h"
#include "tests/support/FixedSettings.h"
#include "tests/support/PortDoubles.h"
#include "window/qt/uDialogs.h"
#include "window/qt/uMain.h"

namespace lumbra {

// One modal dialog as the window showed it.
struct ShownDialog {
    QString kind; // "question", "message", "notice", "overview"
    QString title;
    QString text;
    QStringList buttons;
    QString defaultButton;         // the button Enter presses
    QRect frame;                   // outer geometry while shown, as the window manager framed it
    std::vector<QStringList> rows; // overview rows
};

// Answers every modal dialog at once and records it.
class ScriptedDialogs : public ModalDialogs {
public:
    int exec(QDialog& dialog) override;
    QString openFileName(QWidget* parent, const QString& directory) override;
    QString saveFileName(QWidget* parent, const QString& directory) override;

    std::vector<ShownDialog> ofKind(const QString& kind) const;

    std::vector<ShownDialog> shown;
    // Button to press in the next question, "Yes" when empty; "Enter" presses the Enter key.
    std::deque<QString> answers;
    std::deque<QString> files; // names the file choosers return; empty (cancelled) when none
    QString lastDirectory;
    // Runs while a dialog is open (shown, not yet answered).
    std::function<void(QDialog&)> whileOpen;
};

// Processes events until pred holds or timeoutMs passed; the result of pred.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs);

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the main window with its secondary windows, as the program does.
    TfrmMain& openWindow(std::vector<std::string> parameters = {}, bool internalMode = false);

    template <class T> T* find(const char* name) const {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(const char* buttonName);
    void trigger(const char* actionName);
    // Posts a notification as a worker would, from another thread.
    void postFromWorker(int32_t code, int32_t value);
    QStringList reportTexts() const; // report lines without their time stamps
    void closeWindow();

    ScriptedDialogs dialogs;
    ListedPorts ports;
    PipePortEvents portEvents;
    std::unique_ptr<TfrmMain> window_;

private:
    std::unique_ptr<FixedSettings> settings_;
};

} // namespace lumbra

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& os, const QRect& r) {
    return os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}
