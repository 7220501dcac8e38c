// Pictures of the windows at the end of a successful run, taken on a real X server.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QWidget>

#include "engine/uLumbraVerifyThread.h"
#include "tests/sim/SimTestKit.h"
#include "tests/window/qt/GuiKit.h"
#include "window/qt/uProtocol.h"

namespace lumbra {

namespace {

// Draws the widget into a pixmap and writes it in the format the name's ending calls for. False
// when the file cannot be written, so callers must check the result.
bool save(QWidget& widget, const QString& name) {
    return widget.grab().save(QDir(QStringLiteral(LUMBRA_SCREENSHOT_DIR)).filePath(name));
}

} // namespace

using Screenshots = GuiTest;

TEST_F(Screenshots, WindowsAfterASuccessfulRun) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server; runs under scripts/display.sh";
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(LUMBRA_SCREENSHOT_DIR)));
    gCommThreadClass = createLumbraWorker;
    SimulatedLogger logger(loggerSettings());
    openWindow({"port:" + logger.port(), "f:+"}, true);
    // The report window appears from the idle handler and not while the main window opens, hence
    // the wait before the run starts.
    ASSERT_TRUE(waitUntil([&] { return window_->frmProtocol()->isVisible(); }, 5000));

    bool noticeSaved = false;
    // A dialog can be pictured only while it is open, so the callback takes the picture and leaves
    // its result in the flag checked afterwards.
    dialogs.whileOpen = [&](QDialog& dialog) { noticeSaved = save(dialog, QStringLiteral("notice.png")); };
    click("btnProg");
    ASSERT_TRUE(waitUntil([&] { return !dialogs.ofKind("notice").empty(); }, 60000));
    EXPECT_EQ(dialogs.ofKind("notice").back().text, "Update Lumbra V1.16 succesfully completed.");
    EXPECT_TRUE(noticeSaved);

    bool overviewSaved = false;
    // Replaces the first callback, so the overview gets its own file and does not overwrite the
    // notice's picture.
    dialogs.whileOpen = [&](QDialog& dialog) { overviewSaved = save(dialog, QStringLiteral("overview.png")); };
    trigger("menInfoFirmware");
    EXPECT_TRUE(overviewSaved);
    // Taken last, when both windows show the finished run.
    EXPECT_TRUE(save(*window_, QStringLiteral("main.png")));
    EXPECT_TRUE(save(*window_->frmProtocol(), QStringLiteral("report.png")));
}

} // namespace lumbra
