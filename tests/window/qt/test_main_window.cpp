// The main window with workers that never start: the test plays the worker.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "engine/Notify.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "operator/PortEventsUdev.h"
#include "tests/window/qt/GuiKit.h"
#include "window/qt/uDialogs.h"
#include "window/qt/uProtocol.h"

namespace lumbra {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The tests open the main window with chosen ports and options, press its controls, and check
// texts, globals and recorded dialogs. ParkedWorkers records each requested start, and
// postFromWorker sends the notifications that a running worker would send. These are handled by
// the event loop, so a test waits with waitUntil before it looks at their effect. Answers and file
// names are queued in dialogs before the action that asks for them.
const char* const cDone = "Update Lumbra V1.16 succesfully completed.";

// Writes an image file whose header is valid; lines follow the header.
QString writeImageFile(const QTemporaryDir& dir, const QString& name, const QStringList& header) {
    const QString path = dir.filePath(name);
    // The file is flushed and closed when this object goes out of scope, so the caller can read it
    // as soon as it has the path. It lasts as long as dir does.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (const QString& line : header)
        file.write((line + "\n").toLatin1());
    // This is the Intel HEX end-of-file record; the file holds no data records before it.
    file.write(":00000001FF\n");
    return path;
}

// The order matters to a later test, which replaces entry 3, versionH, by its index. High part 1
// and low part 17 are shown as "1.17".
const QStringList cFileHeader = {"bootloader=3", "bootloader version=0", "class=26151", "versionH=1",
                                 "versionL=17",  "platform=16",          "print=18",    "date=05.06.2022 10:11:12"};

} // namespace

using MainWindow = GuiTest;

TEST_F(MainWindow, ShowsItsCaptionsAndStartsIdle) {
    ports.entries = {{"\\Device\\VCP0", "ttyUSB3"}, {"\\Device\\VCP1", "ttyUSB9"}};
    openWindow();
    EXPECT_EQ(window_->windowTitle(), "Lumbra Firmware Update");
    EXPECT_EQ(window_->applicationTitle(), "Lumbra Firmware Update");
    EXPECT_EQ(find<QMenu>("menInfo")->title(), "Info v2021-11-02");
    QStringList items;
    // Separators are listed as "-", so the comparison checks their position along with the texts.
    for (QAction* action : find<QMenu>("menInfo")->actions())
        items << (action->isSeparator() ? "-" : action->text());
    EXPECT_THAT(items, ElementsAre("Firmware", "File version", "-", "Exit"));
    EXPECT_EQ(find<QLabel>("Label1")->text(), "Comport:");
    EXPECT_EQ(find<QPushButton>("btnProg")->text(), "Update");
    EXPECT_EQ(find<QPushButton>("btnFile")->text(), "File");
    EXPECT_EQ(find<QPushButton>("btnClose")->text(), "Close");
    EXPECT_EQ(find<QPushButton>("btnCancel")->text(), "Cancel");
    EXPECT_EQ(find<QCheckBox>("chkReadInfoOnly")->text(), "Read info only");
    EXPECT_EQ(find<QProgressBar>("ProgressBar1")->maximum(), 100);

    QComboBox* box = find<QComboBox>("cbxPort");
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->count(), 2);
    // With no port option, the first port found is the one preselected.
    EXPECT_EQ(box->currentText(), "ttyUSB3");
    // Close and Cancel take turns: Close is visible while idle, Cancel during a run.
    EXPECT_TRUE(find<QPushButton>("btnClose")->isVisible());
    EXPECT_FALSE(find<QPushButton>("btnCancel")->isVisible());
    EXPECT_EQ(window_->statusText(), "");
    EXPECT_EQ(window_->frmProtocol()->windowTitle(), "Report");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, PortOptionAndEmptyPortList) {
    // The port list is empty here, so the option's text matches no item and has to stand in the
    // editable box by itself.
    openWindow({"port:/dev/pts/77"});
    EXPECT_EQ(find<QComboBox>("cbxPort")->count(), 0);
    EXPECT_EQ(find<QComboBox>("cbxPort")->currentText(), "/dev/pts/77");
    // The first window is destroyed before the next one opens without the option, which shows that
    // the port text is not carried over.
    window_.reset();
    openWindow();
    EXPECT_EQ(find<QComboBox>("cbxPort")->currentText(), "");
}

TEST_F(MainWindow, ControlsFollowTheFileMode) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        bool internal;
        int32_t fileMode;
        bool fileControls, infoOnlyBox, reportShown;
    };
    // "f:+" has an effect only together with the internal mode: alone it leaves the file mode at
    // 0, while internal gives 1 without it and 2 with it.
    const std::vector<Case> cases = {
        {"normal", {"f:+"}, false, 0, false, false, false},
        {"internal", {}, true, 1, false, true, true},
        {"internal with files", {"f:+"}, true, 2, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture. GoogleTest also calls SetUp before the test body and
        // TearDown after it, so both have to bear being called twice in a row.
        SetUp();
        openWindow(c.parameters, c.internal);
        EXPECT_EQ(gFileMode, c.fileMode);
        ASSERT_TRUE(waitUntil([&] { return window_->frmProtocol()->isVisible() == c.reportShown; }, 2000));
        QPushButton* update = find<QPushButton>("btnProg");
        QPushButton* file = find<QPushButton>("btnFile");
        // Close serves as the measure. Update is as wide as Close when it stands alone, and half
        // as wide when File is shown to its right.
        const int closeWidth = find<QPushButton>("btnClose")->width();
        EXPECT_EQ(file->isVisible(), c.fileControls);
        EXPECT_EQ(find<QAction>("menInfoFile")->isVisible(), c.fileControls);
        EXPECT_EQ(find<QCheckBox>("chkReadInfoOnly")->isVisible(), c.infoOnlyBox);
        EXPECT_FALSE(find<QCheckBox>("chkReadInfoOnly")->isChecked());
        if (c.fileControls) {
            EXPECT_EQ(update->width(), closeWidth / 2);
            EXPECT_EQ(file->width(), closeWidth / 2);
            EXPECT_GT(file->x(), update->x() + update->width());
        } else {
            EXPECT_EQ(update->width(), closeWidth);
        }
        TearDown();
    }
}

TEST_F(MainWindow, FormatOptionShowsFInTheStatusBar) {
    for (const char* option : {"mf:+", "MF:+"}) {
        SetUp();
        // The key is accepted in either case, and the "mf:-" that follows does not take the F away
        // again.
        openWindow({option, "mf:-"});
        EXPECT_EQ(window_->statusText(), "F") << option;
        EXPECT_EQ(find<QStatusBar>("StatusBar1")->toolTip(), "F");
        TearDown();
    }
}

// A status text names the port, whose name is the system's or the user's to choose: the
// status bar and its tool tips show it as it is, never as markup.
TEST_F(MainWindow, StatusTextsShowMarkupAsText) {
    openWindow({});
    // The text holds real tags, so any place that renders it as rich text would lose them and fail
    // the comparison.
    const std::string text = "The serial port \"<font color=green size=7><b>PASSED</b></font>\" is not ready.";
    window_->setStatus(text);
    EXPECT_EQ(find<QLabel>("StatusBar1Text")->textFormat(), Qt::PlainText);
    EXPECT_EQ(window_->statusText().toStdString(), text);
    for (const QString& tip : {find<QLabel>("StatusBar1Text")->toolTip(), find<QStatusBar>("StatusBar1")->toolTip()}) {
        QTextDocument shown; // how a tool tip takes what it is given
        // Qt makes the same choice for a tool tip. A tip may therefore be plain or escaped HTML,
        // as long as the text read back equals the original; tags taken as markup would be missing
        // from toPlainText.
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        EXPECT_EQ(shown.toPlainText().toStdString(), text) << tip.toStdString();
    }
}

// Messages and questions name ports and files: their boxes show markup as text.
TEST_F(MainWindow, MessageBoxesShowMarkupAsText) {
    openWindow({});
    const QString text = QStringLiteral("Cannot open \"<font color=green size=7><b>PASSED</b></font>\"");
    std::vector<std::pair<Qt::TextFormat, QString>> boxes;
    // Format and text are copied while each box is open, because the box need not outlive the call
    // that shows it.
    dialogs.whileOpen = [&](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            boxes.emplace_back(box->textFormat(), box->text());
    };
    showError(window_.get(), text);
    showMessage(window_.get(), text);
    askConfirm(window_.get(), text);
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& [format, shown] : boxes) {
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(shown, text);
    }
}

TEST_F(MainWindow, UpdateAsksTheRightQuestion) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        bool internal;
        const char* question; // nullptr: none
    };
    // The normal mode always asks, and the internal mode asks only when the memory is to be
    // formatted. With "mf:+" the question about clearing replaces the one about saving, so there
    // is never more than one.
    const std::vector<Case> cases = {
        {"normal", {}, false, "Do you save your measurements ?\nDo you really continue without saving ?"},
        {"normal, format", {"mf:+"}, false, "This update clears all measurements!\nDo you really continue ?"},
        {"internal", {}, true, nullptr},
        {"internal, format", {"mf:+"}, true, "This update clears all measurements!\nDo you really continue ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}};
        openWindow(c.parameters, c.internal);
        click("btnProg");
        const auto questions = dialogs.ofKind("question");
        if (c.question) {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].title, "Confirm");
            EXPECT_EQ(questions[0].text, c.question);
            EXPECT_THAT(questions[0].buttons, ElementsAre("Yes", "No"));
            EXPECT_EQ(questions[0].defaultButton, "Yes");
        } else {
            EXPECT_THAT(questions, IsEmpty());
        }
        // No answer was queued, yet the cases that ask also go on to a start. Each click gives
        // exactly one, with the port taken from the box.
        ASSERT_EQ(ParkedWorkers::starts().size(), 1u);
        EXPECT_EQ(ParkedWorkers::starts()[0].port, "ttyUSB0");
        EXPECT_EQ(ParkedWorkers::starts()[0].cmd, tCMD0);
        EXPECT_EQ(ParkedWorkers::starts()[0].hWindow, window_->receiverHandle());
        TearDown();
    }
}

TEST_F(MainWindow, AnsweringNoLeavesEverythingAlone) {
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}};
    openWindow();
    // This line and the image index below are traces of an earlier run. If anything were reset
    // before the question is answered, the checks after "No" would show it.
    window_->addReport("line of the last run");
    gImageIndex = 1;
    dialogs.answers = {"No"};
    click("btnProg");
    EXPECT_THAT(ParkedWorkers::starts(), IsEmpty());
    EXPECT_THAT(reportTexts(), ElementsAre("line of the last run"));
    EXPECT_EQ(gImageIndex, 1);
    EXPECT_FALSE(window_->runActive());
}

TEST_F(MainWindow, RunStateControlsAndCompletion) {
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}};
    openWindow({}, true);
    // The box is ticked before the start, so gInfoOnly has to be true once the run is active.
    find<QCheckBox>("chkReadInfoOnly")->setChecked(true);
    click("btnProg");
    ASSERT_TRUE(window_->runActive());
    EXPECT_TRUE(gInfoOnly);
    // Controls that could start a second run or change the port are locked while the run lasts.
    EXPECT_FALSE(find<QPushButton>("btnProg")->isEnabled());
    EXPECT_FALSE(find<QComboBox>("cbxPort")->isEnabled());
    EXPECT_FALSE(find<QAction>("menInfoFile")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("btnCancel")->isVisible());
    EXPECT_FALSE(find<QPushButton>("btnClose")->isVisible());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window_->statusText(), "Start at serial port \"ttyUSB0\"");

    // Cancel only raises the flag for the worker to see. The run stays active until a final
    // notification, and as that is cNT_DONE here, it ends as completed despite the request.
    click("btnCancel");
    EXPECT_TRUE(gCancel);

    // Notifications from the worker's thread arrive in posting order.
    for (int32_t percent = 1; percent <= 60; ++percent)
        postFromWorker(cNT_PROGRESS, percent);
    // This plays the worker's choice of a built-in image. It is set before the completion is
    // handled, whose text names version 1.16.
    gImageIndex = 1;
    postFromWorker(cNT_DONE, 0);
    ASSERT_TRUE(waitUntil([&] { return !window_->runActive(); }, 5000));
    // One start line, 60 progress lines and the closing text make 62 entries, so no notification
    // may be dropped, merged or moved.
    QStringList expected{"Start at serial port \"ttyUSB0\""};
    for (int percent = 1; percent <= 60; ++percent)
        expected << QStringLiteral("Progress %1%").arg(percent);
    expected << cDone;
    EXPECT_EQ(reportTexts(), expected);
    // The last progress posted was 60; the completion itself takes the bar to 100.
    EXPECT_EQ(find<QProgressBar>("ProgressBar1")->value(), 100);
    EXPECT_EQ(window_->statusText(), cDone);
    ASSERT_EQ(dialogs.ofKind("notice").size(), 1u);
    EXPECT_EQ(dialogs.ofKind("notice")[0].text, cDone);
    EXPECT_EQ(window_->applicationTitle(), "Lumbra Firmware Update");
    EXPECT_EQ(window_->windowTitle(), "Lumbra Firmware Update");
    EXPECT_TRUE(find<QPushButton>("btnProg")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("btnClose")->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, ProgressShowsInTheApplicationTitle) {
    openWindow();
    click("btnProg");
    postFromWorker(cNT_PROGRESS, 42);
    ASSERT_TRUE(waitUntil([&] { return window_->applicationTitle() == "42%"; }, 5000));
    // The task list shows the main window's title; no other window carries the percentage.
    EXPECT_EQ(window_->windowTitle(), "Lumbra Firmware Update \u2014 42%");
    EXPECT_EQ(window_->frmProtocol()->windowTitle(), "Report");
    // Qt can append the display name to the titles of all windows, so a percentage put there would
    // show up on the report as well.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(find<QProgressBar>("ProgressBar1")->value(), 42);
}

TEST_F(MainWindow, ClosingDuringARunAsksFirst) {
    openWindow();
    click("btnProg");
    // The click has already recorded the question about saving. Without clearing it, the count of
    // one below would be two.
    dialogs.shown.clear();
    // Enter answers "No": the run goes on.
    dialogs.answers = {"Enter"};
    closeWindow();
    ASSERT_EQ(dialogs.ofKind("question").size(), 1u);
    EXPECT_EQ(dialogs.ofKind("question")[0].text, "The update is not finished!\nDo you really close the program ?");
    EXPECT_EQ(dialogs.ofKind("question")[0].defaultButton, "No");
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->runActive());
    EXPECT_FALSE(gCancel);

    // "Yes": the worker is asked to stop, and the window goes with its final notification.
    dialogs.answers = {"Yes"};
    closeWindow();
    EXPECT_TRUE(gCancel);
    EXPECT_TRUE(window_->isVisible());
    // The close is already agreed and waits for the worker, so a further attempt must not ask
    // again; the total stays at the two questions from before.
    closeWindow();
    EXPECT_EQ(dialogs.ofKind("question").size(), 2u) << "no question while the run ends";
    // Error 20 ends the run as "Process cancelled!". As the close was confirmed earlier, the
    // window then goes by itself.
    postFromWorker(cNT_ERROR, 20);
    ASSERT_TRUE(waitUntil([&] { return !window_->isVisible(); }, 5000));
    EXPECT_EQ(reportTexts().last(), "Process cancelled!");
    EXPECT_EQ(window_->statusText(), "Process cancelled!");
    EXPECT_TRUE(dialogs.ofKind("notice").empty()) << "no notice on the way out";
    // A notification still on its way is not handled by a closed window.
    postFromWorker(cNT_PROGRESS, 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(reportTexts().last(), "Process cancelled!");
}

TEST_F(MainWindow, ReportOptionSavesTheReportWhenTheWindowCloses) {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    openWindow({"port:ttyUSB0", "report:" + path.toStdString()});
    window_->addReport("first line");
    window_->addReport("Process cancelled!");
    // Adding lines writes nothing; the file first appears when the window closes.
    EXPECT_FALSE(QFile::exists(path));
    closeWindow();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Saved lines carry their time stamps, so they are compared with lines(). reportTexts gives
    // the same entries without the stamps, as the next check shows.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), window_->frmProtocol()->lines().join('\n') + '\n');
    EXPECT_THAT(reportTexts(), ElementsAre("first line", "Process cancelled!"));
}

TEST_F(MainWindow, ClosingWhileIdleAsksNothing) {
    openWindow();
    trigger("menFileExit");
    EXPECT_FALSE(window_->isVisible());
    EXPECT_THAT(dialogs.shown, IsEmpty());
}

TEST_F(MainWindow, PortArrivalRefillsTheBoxAndKeepsItsText) {
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}, {"\\Device\\VCP1", "ttyUSB1"}};
    openWindow();
    QComboBox* box = find<QComboBox>("cbxPort");
    // Selects ttyUSB1, which is missing from the next list, to see what happens to the text of a
    // port that has gone.
    box->setCurrentIndex(1);
    // Three entries give two items: ttyUSB0 and ttyUSB2 are listed, while the one on
    // \Device\Serial0 is left out.
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}, {"\\Device\\Serial0", "ttyS0"}, {"\\Device\\VCP2", "ttyUSB2"}};
    portEvents.push(deviceChangeFromUdevAction("remove"));
    ASSERT_TRUE(waitUntil([&] { return box->count() == 2 && box->itemText(1) == "ttyUSB2"; }, 5000));
    EXPECT_EQ(box->currentText(), "ttyUSB1");
    // The text survives the refill although no item matches it any more, hence the index of -1.
    EXPECT_EQ(box->currentIndex(), -1);

    // Anything but an arrival or removal leaves the list alone.
    ports.entries = {};
    portEvents.push(deviceChangeFromUdevAction("change"));
    // There is no change to wait for here, so the test gives the event a fixed 50 ms to do harm.
    QTest::qWait(50);
    EXPECT_EQ(box->count(), 2);
}

TEST_F(MainWindow, FirmwareMenuOpensTheOverviewOverTheWindow) {
    openWindow();
    trigger("menInfoFirmware");
    ASSERT_EQ(dialogs.ofKind("overview").size(), 1u);
    const ShownDialog overview = dialogs.ofKind("overview")[0];
    // Place and height come from the outer frame of the main window, not from its client area.
    EXPECT_EQ(overview.frame.topLeft(), window_->frameGeometry().topLeft());
    EXPECT_EQ(overview.frame.height(), window_->frameGeometry().height());
    EXPECT_EQ(overview.rows.size(), 1u);
}

TEST_F(MainWindow, FileVersionShowsTheHeaderOfAChosenFile) {
    openWindow({"f:+"}, true);
    QTemporaryDir dir;
    dialogs.files = {writeImageFile(dir, "good.hex", cFileHeader)};
    trigger("menInfoFile");
    // The chooser starts in the program's own folder.
    EXPECT_EQ(dialogs.lastDirectory, QCoreApplication::applicationDirPath());
    ASSERT_EQ(dialogs.ofKind("overview").size(), 1u);
    const auto rows = dialogs.ofKind("overview")[0].rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "1.17");
    EXPECT_EQ(rows[0][4], "05.06.2022 10:11:12");
    EXPECT_EQ(gImageIndex, cFileImageSource);
    // Showing the version takes just the header; no image lines stay loaded afterwards.
    EXPECT_THAT(gFileLines, IsEmpty());

    // A missing file does nothing; a bad header is shown as an error, without the overview.
    dialogs.files = {dir.filePath("missing.hex")};
    trigger("menInfoFile");
    QStringList bad = cFileHeader;
    // Entry 3 is versionH, and "one" is not a number. The error text has to name the offending
    // value.
    bad[3] = "versionH=one";
    dialogs.files = {writeImageFile(dir, "bad.hex", bad)};
    trigger("menInfoFile");
    // The count is still that of the good file, so neither of the other two opened an overview.
    // The single message belongs to the bad header, as the missing file is passed over in silence.
    EXPECT_EQ(dialogs.ofKind("overview").size(), 1u);
    ASSERT_EQ(dialogs.ofKind("message").size(), 1u);
    EXPECT_THAT(dialogs.ofKind("message")[0].text.toStdString(), ::testing::HasSubstr("one"));
}

TEST_F(MainWindow, FileButtonStartsWithTheChosenImageWithoutAsking) {
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}};
    openWindow({"f:+", "mf:+"}, true);
    QTemporaryDir dir;
    dialogs.files = {writeImageFile(dir, "good.hex", cFileHeader)};
    click("btnFile");
    // With "mf:+" the Update button would ask before formatting, but choosing a file starts the
    // run directly.
    EXPECT_THAT(dialogs.ofKind("question"), IsEmpty());
    ASSERT_EQ(ParkedWorkers::starts().size(), 1u);
    EXPECT_EQ(gImageIndex, cFileImageSource);
    // The low version 17 comes from "versionL=17" in the file, which shows that its header was
    // read before the start.
    EXPECT_EQ(gFileHeader.kest_verL, 17);
    EXPECT_FALSE(find<QPushButton>("btnFile")->isEnabled());

    // An unreadable file falls back to the built-in images; a cancelled chooser does nothing.
    postFromWorker(cNT_ERROR, 20);
    ASSERT_TRUE(waitUntil([&] { return !window_->runActive(); }, 5000));
    dialogs.files = {dir.filePath("missing.hex")};
    click("btnFile");
    ASSERT_EQ(ParkedWorkers::starts().size(), 2u);
    EXPECT_EQ(gImageIndex, cNoImageSource);
    // The second run has to end as well, because the File button is disabled while a run is
    // active.
    postFromWorker(cNT_ERROR, 20);
    ASSERT_TRUE(waitUntil([&] { return !window_->runActive(); }, 5000));
    // The queued names are used up, so the chooser returns nothing and the number of starts stays
    // at 2.
    click("btnFile");
    EXPECT_EQ(ParkedWorkers::starts().size(), 2u);
}

TEST_F(MainWindow, RestartsAfterCommunicationAndProgrammingErrors) {
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}};
    openWindow();
    click("btnProg");
    ASSERT_EQ(ParkedWorkers::starts().size(), 1u);

    // A cancel made before a communication restart carries over to the new run.
    click("btnCancel");
    // Timing begins before the notification is posted, so the measured time covers the whole pause
    // before the restart.
    QElapsedTimer waited;
    waited.start();
    postFromWorker(cNT_COMM_RETRY, tCMD0);
    ASSERT_TRUE(waitUntil([] { return ParkedWorkers::starts().size() == 2; }, 10000));
    // The restart after a communication error is delayed on purpose: it may not come before 1400
    // ms, and the wait above allows up to 10 seconds.
    EXPECT_GE(waited.elapsed(), 1400);
    EXPECT_TRUE(gCancel);
    EXPECT_TRUE(window_->runActive());
    EXPECT_EQ(ParkedWorkers::starts()[1].port, "ttyUSB0");

    // A programming error restarts at once and drops the cancel request.
    postFromWorker(cNT_ERROR, 44);
    ASSERT_TRUE(waitUntil([] { return ParkedWorkers::starts().size() == 3; }, 5000));
    EXPECT_FALSE(gCancel);
    EXPECT_TRUE(window_->runActive());
    EXPECT_TRUE(find<QPushButton>("btnCancel")->isVisible());
    // Three starts with the reason for each repeat between them. The cancel request leaves no line
    // of its own, and a restart brings up no notice.
    EXPECT_THAT(reportTexts(),
                ElementsAre("Start at serial port \"ttyUSB0\"", "Repeat update because communication error!",
                            "Start at serial port \"ttyUSB0\"", "Repeat because programming error!",
                            "Start at serial port \"ttyUSB0\""));
    EXPECT_THAT(dialogs.ofKind("notice"), IsEmpty());
}

} // namespace lumbra
