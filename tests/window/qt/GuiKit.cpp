/*
 * Lets a test drive the real main window with nobody at the screen. SetUp clears global state and
 * registers the fixture's dialogs and ports, openWindow then builds the window, and click, trigger
 * and postFromWorker feed it input. When the window runs a modal dialog, ScriptedDialogs::exec
 * records it through describe and answers it within the same call. Tests read the outcome from the
 * recorded dialogs and the report, and TearDown undoes the registration.
 */
#include "tests/window/qt/GuiKit.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <thread>

#include "engine/Notify.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "window/qt/uInfo.h"
#include "window/qt/uInitForms.h"
#include "window/qt/uMessage.h"
#include "window/qt/uProtocol.h"

namespace lumbra {

namespace {

// The match is exact, so a mnemonic "&" in a button's text counts. Null means no match, and exec
// then presses the default button.
QAbstractButton* buttonWithText(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

ShownDialog describe(QDialog& dialog) {
    ShownDialog shown;
    shown.title = dialog.windowTitle();
    shown.frame = outerGeometry(dialog);
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        // The icon alone makes a box a question; exec uses the same test to decide whether to take
        // a queued answer.
        shown.kind = box->icon() == QMessageBox::Question ? "question" : "message";
        shown.text = box->text();
        for (QAbstractButton* button : box->buttons())
            shown.buttons << button->text();
        if (box->defaultButton())
            shown.defaultButton = box->defaultButton()->text();
    } else if (auto* notice = qobject_cast<TfrmMessage*>(&dialog)) {
        shown.kind = "notice";
        shown.text = notice->text();
    } else if (auto* overview = qobject_cast<TfrmInfo*>(&dialog)) {
        shown.kind = "overview";
        QTreeWidget* list = overview->list();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < list->columnCount(); ++column)
                cells << list->topLevelItem(row)->text(column);
            shown.rows.push_back(cells);
        }
    }
    return shown;
}

} // namespace

int ScriptedDialogs::exec(QDialog& dialog) {
    if (whileOpen) {
        // With whileOpen set, the dialog is on screen before the callback and before describe
        // reads its frame. Without it, describe records a dialog that exec has not shown.
        dialog.show();
        QCoreApplication::processEvents();
        whileOpen(dialog);
    }
    shown.push_back(describe(dialog));
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        QString answer = QStringLiteral("Yes");
        // Other boxes leave the queue alone: with "No" queued, a message box passes first and the
        // next question still gets "No".
        if (box->icon() == QMessageBox::Question && !answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (answer == QLatin1String("Enter")) {
            box->show();
            QWidget* focus = box->focusWidget();
            // The key goes to the focused child, or to the box if there is none, so Qt itself
            // decides which button Enter presses.
            QTest::keyClick(focus ? focus : box, Qt::Key_Return);
            return dialog.result();
        }
        QAbstractButton* button = buttonWithText(*box, answer);
        // A plain message box with just an OK button has no "Yes" and ends up here.
        if (!button)
            button = box->defaultButton();
        button->click();
    } else {
        dialog.accept();
    }
    return dialog.result();
}

QString ScriptedDialogs::openFileName(QWidget*, const QString& directory) {
    // Recorded even when the empty queue below cancels the chooser. Saving comes through here too,
    // so both choosers draw from one queue in call order.
    lastDirectory = directory;
    if (files.empty())
        return {};
    const QString name = files.front();
    files.pop_front();
    return name;
}

QString ScriptedDialogs::saveFileName(QWidget* parent, const QString& directory) {
    return openFileName(parent, directory);
}

std::vector<ShownDialog> ScriptedDialogs::ofKind(const QString& kind) const {
    std::vector<ShownDialog> found;
    for (const ShownDialog& dialog : shown)
        if (dialog.kind == kind)
            found.push_back(dialog);
    return found;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    return QTest::qWaitFor(pred, timeoutMs);
}

void GuiTest::SetUp() {
    // These globals outlive a fixture, so what the previous test left must be cleared before a
    // window is built.
    resetRunFlags();
    gImageIndex = cNoImageSource;
    gFileLines.clear();
    gFileHeader = TBl3FileHeader{};
    gCancel = false;
    dialogs = ScriptedDialogs();
    ParkedWorkers::clear();
    gCommThreadClass = &ParkedWorkers::create;
    setCurrentDialogs(&dialogs);
    setCurrentPortSource(&ports);
}

void GuiTest::TearDown() {
    // The window goes first, while its dialogs and ports are still registered. It must also go
    // before settings_, which is declared after window_ and would otherwise be destroyed ahead of
    // it.
    window_.reset();
    setCurrentDialogs(nullptr);
    setCurrentPortSource(nullptr);
    ParkedWorkers::clear();
}

TfrmMain& GuiTest::openWindow(std::vector<std::string> parameters, bool internalMode) {
    settings_ =
        std::make_unique<FixedSettings>(internalMode ? std::optional<int32_t>(LUMBRA_ACCESS_CODE) : std::nullopt);
    MainEnvironment environment;
    environment.parameters = std::move(parameters);
    // The environment takes plain pointers, so the fixture keeps ownership of the settings and the
    // port events.
    environment.settings = settings_.get();
    environment.portEvents = &portEvents;
    window_ = std::make_unique<TfrmMain>(environment);
    createForms(*window_);
    window_->show();
    QCoreApplication::processEvents();
    return *window_;
}

void GuiTest::click(const char* buttonName) {
    QPushButton* button = find<QPushButton>(buttonName);
    // A failed assertion leaves this helper but not the calling test, which goes on.
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << buttonName;
    button->click();
}

void GuiTest::trigger(const char* actionName) {
    QAction* action = find<QAction>(actionName);
    ASSERT_TRUE(action && action->isEnabled()) << actionName;
    action->trigger();
}

void GuiTest::postFromWorker(int32_t code, int32_t value) {
    const int32_t handle = window_->receiverHandle();
    // Joining makes consecutive calls post in call order.
    std::thread([=] { postMessage(handle, WM_USER, code, value); }).join();
}

QStringList GuiTest::reportTexts() const {
    QStringList texts;
    // Keeps all after the first separator: "10:00 -> a -> b" gives "a -> b", and a line without
    // one gives an empty string.
    for (const QString& line : window_->frmProtocol()->lines())
        texts << line.section(QStringLiteral(" -> "), 1);
    return texts;
}

void GuiTest::closeWindow() {
    window_->close();
}

} // namespace lumbra
