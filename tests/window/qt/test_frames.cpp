// The windows as the desktop sees them: their exact titles, the caption buttons they ask of the
// window manager and what it grants, and placement by outer frames. Titles are checked on every
// platform, on X11 as the server holds them; hints need an X server, granted actions a window
// manager (ctest runs this file under Xvfb with and without openbox).
#include <gmock/gmock.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "engine/Notify.h"
#include "tests/window/qt/GuiKit.h"
#include "tests/window/qt/X11Probe.h"
#include "window/qt/uMessage.h"
#include "window/qt/uProtocol.h"

namespace lumbra {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

const QString cMainTitle = QStringLiteral("Lumbra Firmware Update");

// The title the desktop shows: on X11 the one the server holds (Qt may add to the window's own).
QString shownTitle(const QWidget& window) {
    return x11::available() ? x11::title(window) : window.windowTitle();
}

// Motif functions a window asks for.
constexpr uint32_t cResize = 1u << 1;
constexpr uint32_t cMove = 1u << 2;
constexpr uint32_t cMinimize = 1u << 3;
constexpr uint32_t cMaximize = 1u << 4;
constexpr uint32_t cClose = 1u << 5;

uint32_t askedFunctions(const QWidget& window) {
    const std::vector<uint32_t> hints = x11::motifHints(window);
    return hints.size() >= 2 && (hints[0] & 1u) ? hints[1] : 0xFFFFFFFFu;
}

bool managed(const QWidget& window) {
    return !x11::allowedActions(window).isEmpty();
}

} // namespace

using Titles = GuiTest;

TEST_F(Titles, ExactForEveryWindowAndDialog) {
    ports.entries = {{"\\Device\\VCP0", "ttyUSB0"}};
    openWindow({"f:+", "mf:+"}, true);
    TfrmProtocol& report = *window_->frmProtocol();
    ASSERT_TRUE(waitUntil([&] { return report.isVisible(); }, 5000));
    EXPECT_EQ(shownTitle(*window_), cMainTitle);
    EXPECT_EQ(shownTitle(report), "Report");

    QStringList dialogTitles;
    dialogs.whileOpen = [&](QDialog& dialog) { dialogTitles << shownTitle(dialog); };
    trigger("menInfoFirmware");
    click("btnProg"); // asks first: the memory will be formatted
    postFromWorker(cNT_PROGRESS, 42);
    const QString running = cMainTitle + QStringLiteral(" \u2014 42%");
    EXPECT_TRUE(waitUntil([&] { return shownTitle(*window_) == running; }, 5000)) << shownTitle(*window_).toStdString();
    EXPECT_EQ(window_->applicationTitle(), "42%");
    EXPECT_EQ(shownTitle(report), "Report");
    dialogs.answers = {"No"};
    closeWindow();
    postFromWorker(cNT_ERROR, 20);
    ASSERT_TRUE(waitUntil([&] { return !window_->runActive(); }, 5000));
    dialogs.files = {QStringLiteral("/nonexistent-folder/report.txt")};
    report.saveAs();

    EXPECT_THAT(dialogTitles, ElementsAre("Overview", "Confirm", "Confirm", "Information", cMainTitle));
    EXPECT_TRUE(waitUntil([&] { return shownTitle(*window_) == cMainTitle; }, 5000))
        << shownTitle(*window_).toStdString();
    EXPECT_EQ(window_->applicationTitle(), cMainTitle);
}

using WindowHints = GuiTest;

TEST_F(WindowHints, CaptionButtonsAsEachWindowAsksThem) {
    if (!x11::available())
        GTEST_SKIP() << "needs an X server";
    openWindow({"f:+"}, true);
    TfrmProtocol& report = *window_->frmProtocol();
    ASSERT_TRUE(waitUntil([&] { return report.isVisible(); }, 5000));
    EXPECT_EQ(askedFunctions(*window_), cMove | cMinimize | cClose);
    EXPECT_EQ(askedFunctions(report), cMove | cResize);
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize()) << "fixed single border";

    uint32_t noticeFunctions = 0;
    QStringList noticeTypes;
    QStringList noticeActions;
    const bool wm = x11::windowManagerRunning();
    dialogs.whileOpen = [&](QDialog& notice) {
        noticeFunctions = askedFunctions(notice);
        noticeTypes = x11::windowTypes(notice);
        if (wm && waitUntil([&] { return managed(notice); }, 5000))
            noticeActions = x11::allowedActions(notice);
    };
    window_->showNotice("Process cancelled!");
    EXPECT_EQ(noticeFunctions, cMove);
    EXPECT_THAT(noticeTypes, Contains("_NET_WM_WINDOW_TYPE_DIALOG"));
    if (!wm)
        return;

    // What the window manager grants. openbox never takes away minimize or close (it only
    // follows the move and resize functions), but maximize goes with resize.
    ASSERT_TRUE(waitUntil([&] { return managed(*window_) && managed(report); }, 5000));
    EXPECT_THAT(x11::allowedActions(*window_),
                AllOf(Contains("_NET_WM_ACTION_MINIMIZE"), Contains("_NET_WM_ACTION_CLOSE"),
                      Not(Contains("_NET_WM_ACTION_MAXIMIZE_HORZ")), Not(Contains("_NET_WM_ACTION_MAXIMIZE_VERT")),
                      Not(Contains("_NET_WM_ACTION_RESIZE"))));
    EXPECT_THAT(noticeActions, AllOf(Contains("_NET_WM_ACTION_MOVE"), Not(Contains("_NET_WM_ACTION_MAXIMIZE_HORZ")),
                                     Not(Contains("_NET_WM_ACTION_RESIZE"))));
    EXPECT_THAT(x11::allowedActions(report), Contains("_NET_WM_ACTION_RESIZE"));
}

TEST_F(WindowHints, ReportIgnoresTheWindowManagersCloseBox) {
    if (!x11::windowManagerRunning())
        GTEST_SKIP() << "needs an X11 window manager";
    openWindow({"f:+"}, true);
    TfrmProtocol& report = *window_->frmProtocol();
    ASSERT_TRUE(waitUntil([&] { return report.isVisible() && managed(report) && managed(*window_); }, 5000));
    // The main window's close goes the same way and does close: the request did arrive.
    x11::requestClose(report);
    x11::requestClose(*window_);
    ASSERT_TRUE(waitUntil([&] { return !window_->isVisible(); }, 5000));
    EXPECT_TRUE(report.isVisible());
}

using Placement = GuiTest;

TEST_F(Placement, NoticeByOuterFramesOverTheMainWindow) {
    openWindow();
    if (x11::windowManagerRunning()) {
        ASSERT_TRUE(waitUntil([&] { return window_->frameGeometry().height() > window_->height(); }, 5000))
            << "the main window gets a frame";
    }
    const QRect mainFrame = outerGeometry(*window_);
    QRect notice;
    dialogs.whileOpen = [&](QDialog& dialog) {
        // A window manager frames the notice after mapping it; its place follows.
        waitUntil(
            [&] { return x11::framedIfManaged(dialog) && outerGeometry(dialog).bottom() == mainFrame.bottom() - 10; },
            5000);
        notice = outerGeometry(dialog);
    };
    window_->showNotice("Process cancelled!");
    EXPECT_EQ(notice.left(), mainFrame.left() + 10);
    EXPECT_EQ(notice.width(), mainFrame.width() - 20);
    EXPECT_EQ(notice.bottom(), mainFrame.bottom() - 10);
}

using FileChooser = GuiTest;

TEST_F(FileChooser, OpensAtAUsableSize) {
    openWindow();
    setCurrentDialogs(nullptr); // the real chooser
    QSize shown;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            shown = chooser->size();
            chooser->reject();
        }
    });
    probe.start();
    QTemporaryDir dir;
    EXPECT_TRUE(currentDialogs().openFileName(window_.get(), dir.path()).isEmpty());
    const int dpi = window_->logicalDpiY();
    EXPECT_GE(shown.width(), 700 * dpi / 96);
    EXPECT_GE(shown.height(), 450 * dpi / 96);
}

} // namespace lumbra
