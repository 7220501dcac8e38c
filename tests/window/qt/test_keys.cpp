// Keys on the main window's controls, idle and during a run: Enter and Space press a focused
// button, any other key on any other control leaves the run and the report alone.
#include <gmock/gmock.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "engine/Cancel.h"
#include "tests/window/qt/GuiKit.h"

namespace lumbra {

namespace {

using KeysOnTheMainWindow = GuiTest;

struct KeyCase {
    const char* control;
    Qt::Key key;
    bool running; // pressed during a run
    bool asks;    // the Update question comes
    bool cancels; // the run is asked to stop
};

TEST_F(KeysOnTheMainWindow, DoOnlyWhatAPersonExpects) {
    // clang-format off
    const KeyCase cases[] = {
        {"cbxPort",         Qt::Key_Return, false, false, false},
        {"cbxPort",         Qt::Key_Enter,  false, false, false},
        {"cbxPort",         Qt::Key_Escape, false, false, false},
        {"chkReadInfoOnly", Qt::Key_Return, false, false, false},
        {"btnProg",         Qt::Key_Return, false, true,  false},
        {"btnProg",         Qt::Key_Space,  false, true,  false},
        {"btnProg",         Qt::Key_Escape, false, false, false},
        {"btnClose",        Qt::Key_Escape, false, false, false},
        {"btnCancel",       Qt::Key_Return, true,  false, true},
        {"btnCancel",       Qt::Key_Space,  true,  false, true},
        {"btnCancel",       Qt::Key_Escape, true,  false, false},
        {"chkReadInfoOnly", Qt::Key_Return, true,  false, false},
        {"chkReadInfoOnly", Qt::Key_Escape, true,  false, false},
    };
    // clang-format on
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " key " + std::to_string(c.key) + (c.running ? " running" : " idle"));
        SetUp();
        openWindow({"port:ttyUSB0", "mf:+"}, true); // Update always asks
        if (c.running)
            click("btnProg");
        const size_t workers = ParkedWorkers::starts().size();
        const QStringList report = reportTexts();
        dialogs.shown.clear();
        dialogs.answers = {"No"};

        QWidget* control = find<QWidget>(c.control);
        ASSERT_TRUE(control && control->isVisible() && control->isEnabled());
        control->setFocus();
        QTest::keyClick(control, c.key);
        QCoreApplication::processEvents();

        EXPECT_EQ(dialogs.ofKind("question").size(), c.asks ? 1u : 0u);
        EXPECT_EQ(gCancel.load(), c.cancels);
        EXPECT_EQ(ParkedWorkers::starts().size(), workers) << "no run started";
        EXPECT_EQ(window_->runActive(), c.running) << "the run ends only by its worker";
        EXPECT_EQ(reportTexts(), report);
        EXPECT_TRUE(dialogs.ofKind("notice").empty());
        EXPECT_TRUE(window_->isVisible());
        TearDown();
    }
}

} // namespace

} // namespace lumbra
