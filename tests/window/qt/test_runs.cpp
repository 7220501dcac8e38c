// Real runs: the window's worker updates a simulated logger through a pseudo-terminal.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "engine/uLumbraVerifyThread.h"
#include "operator/PortEventsUdev.h"
#include "tests/sim/SimTestKit.h"
#include "tests/window/qt/GuiKit.h"

namespace lumbra {

using ::testing::IsSupersetOf;

namespace {

constexpr int cRunTimeoutMs = 60000;

// Runs the real worker behind the window. The tests wait for a notice as the sign that a run has
// ended, and only then look at the report, the controls and the logger.
class RealRun : public GuiTest {
protected:
    void SetUp() override {
        // The base goes first, so the worker class set below is the one that stays in force.
        GuiTest::SetUp();
        gCommThreadClass = createLumbraWorker;
    }
    // Any notice already recorded satisfies this at once, so it serves for the first notice of a
    // test only.
    bool waitForNotice() {
        return waitUntil([&] { return !dialogs.ofKind("notice").empty(); }, cRunTimeoutMs);
    }
    // Needs at least one notice, as back() on an empty list is undefined; call it after
    // waitForNotice has succeeded.
    QString notice() const { return dialogs.ofKind("notice").back().text; }
};

} // namespace

TEST_F(RealRun, UpdateCompletes) {
    SimulatedLogger logger(loggerSettings());
    openWindow({"port:" + logger.port()});
    click("btnProg");
    ASSERT_TRUE(waitForNotice());
    // One text is expected in three places: the notice, the status and the last report line.
    const QString done = QStringLiteral("Update Lumbra V1.16 succesfully completed.");
    EXPECT_EQ(notice(), done);
    EXPECT_EQ(window_->statusText(), done);
    EXPECT_EQ(find<QProgressBar>("ProgressBar1")->value(), 100);
    EXPECT_FALSE(window_->runActive());
    EXPECT_TRUE(logger.state().updateCompleted);

    const QStringList report = reportTexts();
    EXPECT_EQ(report.first(), QStringLiteral("Start at serial port \"%1\"").arg(QString::fromStdString(logger.port())));
    EXPECT_EQ(report.last(), done);
    // IsSupersetOf ignores order and further lines; the order is checked separately below.
    EXPECT_THAT(report, IsSupersetOf({QStringLiteral("Class 26151 [Lumbra]"), QStringLiteral("Version 1.16"),
                                      QStringLiteral("Platform 16 [F5328 B]"), QStringLiteral("Print 18 [A9b]"),
                                      QStringLiteral("Update Lumbra V1.16, A9b, BL3.0"),
                                      QStringLiteral("Vector table is programmed.")}));
    // indexOf gives -1 for an absent line. With the update line present, this therefore also fails
    // when "Progress 1%" was never reported.
    EXPECT_LT(report.indexOf("Update Lumbra V1.16, A9b, BL3.0"), report.indexOf("Progress 1%"));
    EXPECT_LT(report.indexOf("Progress 90%"), report.indexOf("Vector table is programmed."));
}

TEST_F(RealRun, CancelStopsTheRun) {
    SimulatedLogger logger(loggerSettings());
    openWindow({"port:" + logger.port()});
    click("btnProg");
    // Cancelling waits for reported progress, so that it hits a worker in the middle of its update
    // and not one still starting.
    ASSERT_TRUE(waitUntil([&] { return reportTexts().contains("Progress 10%"); }, cRunTimeoutMs));
    click("btnCancel");
    ASSERT_TRUE(waitForNotice());
    EXPECT_EQ(notice(), "Process cancelled!");
    EXPECT_EQ(reportTexts().last(), "Process cancelled!");
    EXPECT_FALSE(window_->runActive());
    EXPECT_TRUE(find<QPushButton>("btnClose")->isVisible());
    // Asks the logger's side as well: the window saying "cancelled" would not prove that the
    // update was left unfinished.
    EXPECT_FALSE(logger.state().updateCompleted);
}

TEST_F(RealRun, LineHungUpInTheMiddleOfARun) {
    SimSettings settings = loggerSettings();
    // The fault belongs to the settings the logger is constructed from, so it is set before that.
    settings.faults.hangupAfter = 20;
    SimulatedLogger logger(settings);
    openWindow({"port:" + logger.port()});
    click("btnProg");
    ASSERT_TRUE(waitForNotice());
    EXPECT_EQ(notice(), "Aborted because error when reading/writing to serial port!");
    EXPECT_FALSE(window_->runActive());
}

TEST_F(RealRun, PortThatDisappearedFromTheList) {
    // The second entry names a port that does not exist on the machine, so opening it really fails
    // in the system call.
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}, {"\\Device\\VCP7", "lumbra-gone-port"}};
    openWindow();
    QComboBox* box = find<QComboBox>("cbxPort");
    box->setCurrentIndex(1);
    // The list changes before the event is pushed, because the event is what makes the window read
    // the list again.
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}};
    portEvents.push(deviceChangeFromUdevAction("remove"));
    ASSERT_TRUE(waitUntil([&] { return box->count() == 1; }, 5000));
    // The chosen name stays in the box although its entry has left the list, so the run below
    // still tries that port.
    EXPECT_EQ(box->currentText(), "lumbra-gone-port");

    click("btnProg");
    ASSERT_TRUE(waitForNotice());
    EXPECT_EQ(notice(), "Aborted because serial port \"lumbra-gone-port\" is not ready!");
    const QStringList report = reportTexts();
    ASSERT_GE(report.size(), 2);
    // The abort text comes next to last and the reason after it: in a report of five lines these
    // are indexes 3 and 4. The size check above keeps the index from going negative.
    EXPECT_EQ(report[report.size() - 2], "Aborted because serial port \"lumbra-gone-port\" is not ready!");
    EXPECT_EQ(report.last(), "Reason: no such device (open: No such file or directory)");
}

TEST_F(RealRun, ClosingDuringARunEndsWithTheWorkersFinalTextInTheSavedReport) {
    SimulatedLogger logger(loggerSettings());
    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    openWindow({"port:" + logger.port(), "report:" + path.toStdString()});
    click("btnProg");
    ASSERT_TRUE(waitUntil([&] { return reportTexts().contains("Progress 5%"); }, cRunTimeoutMs));
    // The answer must be ready before closing, since the question about the active run comes up
    // during closeWindow.
    dialogs.answers = {"Yes"};
    closeWindow();
    ASSERT_TRUE(waitUntil([&] { return !window_->isVisible(); }, cRunTimeoutMs));
    EXPECT_FALSE(window_->runActive());
    EXPECT_EQ(reportTexts().last(), "Process cancelled!");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Every line ends in a newline, the last one included: lines "a" and "b" are saved as
    // "a\nb\n".
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), window_->frmProtocol()->lines().join('\n') + '\n');
    // The worker is gone: the port is closed and nothing runs on behind the window.
    const int exchanges = logger.state().exchanges;
    // Gives a worker that was still alive time to talk to the logger; an unchanged count shows
    // that none did.
    QTest::qWait(300);
    EXPECT_EQ(logger.state().exchanges, exchanges);
    EXPECT_FALSE(logger.state().updateCompleted);
}

} // namespace lumbra
