// The main window ended from outside: the signals taken on the event loop, and what the
// window finishes before the program goes.
#include <gmock/gmock.h>

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <csignal>

#include "engine/Notify.h"
#include "engine/uRunFlags.h"
#include "tests/window/qt/GuiKit.h"
#include "window/qt/EndSignals.h"
#include "window/qt/uProtocol.h"

namespace lumbra {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Puts the signals' own handlers back afterwards: nothing else in the test program takes them.
class SavedSignals {
public:
    SavedSignals() {
        for (size_t k = 0; k < std::size(cSignals); ++k)
            sigaction(cSignals[k], nullptr, &saved_[k]);
    }
    ~SavedSignals() {
        for (size_t k = 0; k < std::size(cSignals); ++k)
            sigaction(cSignals[k], &saved_[k], nullptr);
    }
    static constexpr int cSignals[] = {SIGTERM, SIGHUP, SIGINT};

private:
    struct sigaction saved_[std::size(cSignals)]{};
};

QStringList savedLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Each signal that ends a program from outside reaches the event loop, once per signal, and
// the program is still there to finish its work.
TEST(EndSignals, EachIsTakenOnTheEventLoop) {
    const SavedSignals saved;
    QObject context;
    int ended = 0;
    onEndSignals(context, [&ended] { ++ended; });
    for (const int signal : SavedSignals::cSignals) {
        SCOPED_TRACE(strsignal(signal));
        const int before = ended;
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(ended, before) << "not in the handler itself";
        ASSERT_TRUE(waitUntil([&] { return ended > before; }, 5000));
        EXPECT_EQ(ended, before + 1);
    }
}

using EndedFromOutside = GuiTest;

// During a run, the worker is asked to cancel and its final notification, still in the
// window's queue, is in the report and its saved copy once the call returns (the program goes
// then, its event loop no more). Idle, the report is saved as on close. Nothing is asked.
TEST_F(EndedFromOutside, TheRunsFinalNotificationEndsTheSavedReport) {
    struct Case {
        const char* name;
        bool run;
        QStringList report;
    };
    const Case cases[] = {
        {"during a run", true, {"Start at serial port \"ttyUSB0\"", "Progress 30%", "Process cancelled!"}},
        {"idle", false, {"line of the last run"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("report.txt");
        openWindow({"port:ttyUSB0", "report:" + path.toStdString()});
        if (c.run) {
            click("btnProg");
            ASSERT_TRUE(window_->runActive());
            postFromWorker(cNT_PROGRESS, 30);
            postFromWorker(cNT_ERROR, cEX_CANCELLED); // the worker's answer to the cancel
        } else {
            window_->addReport("line of the last run");
        }
        dialogs.shown.clear();

        window_->endedFromOutside();
        EXPECT_EQ(gCancel, c.run);
        EXPECT_FALSE(window_->runActive());
        EXPECT_EQ(reportTexts(), c.report);
        EXPECT_EQ(savedLines(path), window_->frmProtocol()->lines()) << "saved as the report shows it";
        EXPECT_THAT(dialogs.shown, IsEmpty()) << "no question, no notice";
        window_.reset();
        ParkedWorkers::clear();
        resetRunFlags();
        gCancel = false;
    }
}

} // namespace lumbra
