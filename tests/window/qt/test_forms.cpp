// The report, notice and overview windows on their own.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "images/uImages.h"
#include "tests/support/VirtualClock.h"
#include "tests/window/qt/GuiKit.h"
#include "tests/window/qt/X11Probe.h"
#include "window/qt/uInfo.h"
#include "window/qt/uMessage.h"
#include "window/qt/uProtocol.h"

namespace lumbra {

using ::testing::ElementsAre;

namespace {

// Each test opens a main window through the fixture, takes a secondary window from it and calls
// that window directly, with no firmware run. The report tests read back lines, clipboard, saved
// file and docked position. The notice and overview tests read the ShownDialog records that
// dialogs collects while a window is open. For the overview, gFileHeader and gImageIndex decide
// which rows appear, so they are set before Execute.
std::tm timeOfDay(int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 121;
    t.tm_mon = 10;
    t.tm_mday = 2;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

} // namespace

using ReportWindow = GuiTest;

TEST_F(ReportWindow, StampsLinesAndKeepsTheirOrder) {
    openWindow();
    VirtualClock clock;
    clock.setLocalTime(timeOfDay(9, 5, 7));
    // The clock is in place before the first Add, because the stamp must come from it. Hour 9,
    // minute 5 and second 7 are expected as "09-05-07", each padded to two digits.
    UseClock use(clock);
    TfrmProtocol& report = *window_->frmProtocol();
    report.Add("first");
    report.Add("second");
    EXPECT_THAT(report.lines(), ElementsAre("09-05-07 -> first", "09-05-07 -> second"));
    report.Clear();
    EXPECT_TRUE(report.lines().isEmpty());
}

TEST_F(ReportWindow, CopiesAndSavesItsLines) {
    openWindow();
    TfrmProtocol& report = *window_->frmProtocol();
    report.Add("Start at serial port \"ttyUSB0\"");
    report.Add("Progress 12%");

    report.findChild<QAction*>(QStringLiteral("menReportCopy"))->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), report.lines().join(QLatin1Char('\n')));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    // Queues the answer of the file chooser, so that Save As gets this path without a user.
    dialogs.files = {path};
    report.findChild<QAction*>(QStringLiteral("menReportSaveAs"))->trigger();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file has a newline after its last line too, while the clipboard text has them only
    // between lines.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), report.lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    EXPECT_TRUE(dialogs.ofKind("message").empty());

    // QTemporaryDir creates its own folder but not this subfolder, so the file cannot be opened
    // for writing. No message was there before, so the single one counted below belongs to this
    // save.
    dialogs.files = {dir.filePath(QStringLiteral("missing-folder/report.txt"))};
    report.saveAs();
    ASSERT_EQ(dialogs.ofKind("message").size(), 1u);
    EXPECT_THAT(dialogs.ofKind("message")[0].text.toStdString(), ::testing::HasSubstr("could not be saved"));
}

TEST_F(ReportWindow, DocksUnderTheMainWindowOnEveryMove) {
    openWindow({}, true); // the internal mode shows the report
    TfrmProtocol& report = *window_->frmProtocol();
    auto dockedPlace = [&] {
        // Top plus height is the first row below the frame; QRect::bottom() would be one less and
        // let the windows overlap by a row.
        const QRect main = window_->frameGeometry();
        return QPoint(main.left(), main.top() + main.height());
    };
    // Outer frames, which a window manager adds only once the windows are mapped.
    ASSERT_TRUE(waitUntil(
        [&] {
            return report.isVisible() && report.pos() == dockedPlace() &&
                   report.frameGeometry().width() == window_->frameGeometry().width();
        },
        5000))
        << "report " << report.frameGeometry() << ", main " << window_->frameGeometry();

    // The report is pushed away first, so that it reaches the new docked place only if the main
    // window's move pulls it along.
    report.move(5, 5);
    window_->move(window_->pos() + QPoint(40, 30));
    EXPECT_TRUE(waitUntil([&] { return report.pos() == dockedPlace(); }, 5000));
}

using NoticeWindow = GuiTest;

TEST_F(NoticeWindow, SitsInsetOverTheLowerPartOfTheMainWindow) {
    openWindow();
    // Under a window manager the frame is known once the notice is mapped; its place follows.
    dialogs.whileOpen = [](QDialog& dialog) {
        // QRect::bottom() is the last row inside the rectangle, hence the extra -1: 50 + 300 - 10
        // - 1 = 339. The check after the call uses top plus height and so expects 340.
        waitUntil([&] { return x11::framedIfManaged(dialog) && outerGeometry(dialog).bottom() == 50 + 300 - 10 - 1; },
                  5000);
    };
    // The numbers are left, top, width and height of the area to cover. An inset of 10 on each
    // side gives left 100 + 10 = 110 and width 460 - 20 = 440.
    window_->frmMessage()->showMsg("Process cancelled!", 100, 50, 460, 300);
    ASSERT_EQ(dialogs.ofKind("notice").size(), 1u);
    const ShownDialog notice = dialogs.ofKind("notice")[0];
    EXPECT_EQ(notice.title, "Information");
    EXPECT_EQ(notice.text, "Process cancelled!");
    EXPECT_EQ(notice.frame.left(), 110);
    EXPECT_EQ(notice.frame.width(), 440);
    EXPECT_EQ(notice.frame.top() + notice.frame.height(), 50 + 300 - 10);
}

using OverviewDialog = GuiTest;

TEST_F(OverviewDialog, ListsTheBuiltInImageUnlessAFileWasRead) {
    openWindow();
    const QStringList builtIn{"Lumbra", "1.16", "F5328 B", "A9b", "02.11.2021 08:32:16", "3.0"};
    // Having no source and having a built-in image selected must give the same single row.
    for (int32_t index : {cNoImageSource, 1}) {
        gImageIndex = index;
        window_->frmInfo()->Execute(10, 20, 600, 300);
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_THAT(dialogs.shown.back().rows, ElementsAre(builtIn)) << "image index " << index;
    }

    // Version 1 and 5 is shown as "1.05", the low part padded to two digits, and 3 and 1 as "3.1".
    // The platform 0x7777 has no name and shows as "?". The file's row comes before the built-in
    // one.
    gFileHeader = TBl3FileHeader{26135, 1, 5, 0x7777, 39, "01.01.2020 00:00:00", 3, 1};
    gImageIndex = cFileImageSource;
    window_->frmInfo()->Execute(10, 20, 600, 300);
    const ShownDialog overview = dialogs.shown.back();
    ASSERT_EQ(overview.rows.size(), 2u);
    EXPECT_EQ(overview.rows[0][0].toStdString(), className(26135, 39));
    // Without this, the comparison above would also pass if the class were unknown to both sides.
    EXPECT_NE(overview.rows[0][0], "?");
    EXPECT_THAT(overview.rows[0].mid(1), ElementsAre("1.05", "?", printName(39).c_str(), "01.01.2020 00:00:00", "3.1"));
    EXPECT_EQ(overview.rows[1], builtIn);
    EXPECT_EQ(overview.title, "Overview");
}

TEST_F(OverviewDialog, OpensOverTheMainWindowWithColumnsThatFitTheirTexts) {
    openWindow();
    // A low version of 100 keeps its three digits, so two digits are a minimum and not a limit.
    // The long date forces a column wider than its header.
    gFileHeader = TBl3FileHeader{26151, 1, 100, 16, 18, "a rather long build date text, 02.11.2021", 3, 0};
    gImageIndex = cFileImageSource;
    TfrmInfo& info = *window_->frmInfo();
    // Place and height are taken as given, but the width of 999 is not: the window's width follows
    // from its columns, as the last check shows.
    info.Execute(33, 44, 999, 321);
    const ShownDialog overview = dialogs.shown.back();
    EXPECT_EQ(overview.frame.topLeft(), QPoint(33, 44));
    EXPECT_EQ(overview.frame.height(), 321);
    EXPECT_EQ(overview.rows[0][1], "1.100");

    QTreeWidget* list = info.list();
    const QFontMetrics metrics(list->font());
    int sum = 0;
    for (int column = 0; column < list->columnCount(); ++column) {
        const int width = list->columnWidth(column);
        sum += width;
        EXPECT_GT(width, metrics.horizontalAdvance(list->headerItem()->text(column))) << column;
        for (const QStringList& row : overview.rows)
            EXPECT_GT(width, metrics.horizontalAdvance(row[column])) << column << " " << row[column].toStdString();
    }
    EXPECT_EQ(info.width(), sum + 30);
}

} // namespace lumbra
