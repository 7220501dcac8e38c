/*
 * Drives a RunControl through firmware runs without a serial port or a communication thread. A
 * recording object collects its reports and changes of the controls, and parked workers only note
 * how they were started. A run is normally prepared with prepareImageSource, which takes the port
 * and selects the images, then started with beginRun. The tests then play the worker's part by
 * passing notifications to handle until the run ends. Image choice and run flags are globals, so
 * the fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/ImageRecords.h"
#include "engine/uExceptions1V0.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "operator/uRunControl.h"
#include "tests/operator/ParkedWorkers.h"
#include "tests/operator/RecordingOps.h"
#include "tests/support/FakeLogger.h"
#include "tests/support/PortDoubles.h"
#include "tests/support/RecordingSessionGuard.h"

namespace lumbra {

namespace {

// The fixture has the same name as the class under test, which is why its member is declared as
// lumbra::RunControl.
class RunControl : public ::testing::Test {
protected:
    void SetUp() override {
        // beginRun creates its worker through this global, so it has to be replaced before a test
        // starts a run. The old value is kept and put back in TearDown for other tests in the same
        // program.
        savedClass_ = gCommThreadClass;
        gCommThreadClass = ParkedWorkers::create;
        ParkedWorkers::clear();
    }
    void TearDown() override {
        gCommThreadClass = savedClass_;
        ParkedWorkers::clear();
        gImageIndex = -1;
        gCancel = false;
        gFileLines.clear();
        resetRunFlags();
    }
    std::string writeImageFile(const std::string& lines) {
        // The process id keeps test programs that run at the same time apart. Within one test the
        // path stays the same, so a second call overwrites the first file.
        path_ = testing::TempDir() + "run_control_image_" + std::to_string(getpid()) + ".txt";
        std::ofstream(path_) << lines;
        return path_;
    }
    ~RunControl() override {
        if (!path_.empty())
            std::remove(path_.c_str());
    }

    // ops has to stay declared before control, which receives it in its constructor. Members are
    // created in this order and destroyed in reverse.
    RecordingOps ops;
    // The 77 is an arbitrary window handle that must reach the worker unchanged as hWindow.
    lumbra::RunControl control{ops, 77};

private:
    CommThreadClass savedClass_ = nullptr;
    std::string path_;
};

constexpr const char* cHeader = "bootloader=3\nbootloader version=0\nclass=26151\nversionH=1\nversionL=16\n"
                                "platform=16\nprint=18\ndate=02.11.2021 08:32:16\n";

TEST_F(RunControl, StartRunReportsSetsRunningStateAndCreatesWorker) {
    control.prepareImageSource("");
    // Preparing has already recorded "clearReport", which would otherwise stand ahead of the calls
    // of beginRun.
    ops.calls.clear();
    // Both flags start out opposite to their usual state. infoOnly has to be carried over into
    // gInfoOnly, and a cancel request left from an earlier run has to be cleared, or it would
    // apply to the new one.
    ops.infoOnly = true;
    gCancel = true;
    control.beginRun(tCMD0);

    const std::string text = "Start at serial port \"ttyUSB3\"";
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"R:" + text, "S:" + text, "progress:0", "controls:running"}));
    EXPECT_TRUE(gInfoOnly);
    EXPECT_FALSE(gCancel);
    EXPECT_TRUE(control.running());
    ASSERT_EQ(ParkedWorkers::starts().size(), 1u);
    EXPECT_EQ(ParkedWorkers::starts()[0].hWindow, 77);
    EXPECT_EQ(ParkedWorkers::starts()[0].cmd, tCMD0);
    EXPECT_EQ(ParkedWorkers::starts()[0].port, "ttyUSB3");
}

TEST_F(RunControl, WorkerGetsThePortTakenWhenTheImageWasPrepared) {
    control.prepareImageSource("");
    ops.port = "ttyUSB9"; // the box changed after the run was prepared
    control.beginRun(tCMD_VERIFY_START);
    // Index 0 holds the "clearReport" of the preparation, so the start line is the second call.
    EXPECT_EQ(ops.calls.at(1), "R:Start at serial port \"ttyUSB9\"");
    ASSERT_EQ(ParkedWorkers::starts().size(), 1u);
    EXPECT_EQ(ParkedWorkers::starts()[0].port, "ttyUSB3");
    EXPECT_EQ(ParkedWorkers::starts()[0].cmd, tCMD_VERIFY_START);
}

TEST_F(RunControl, EndRunGoesIdleAndResetsTitle) {
    control.beginRun(tCMD0);
    ops.calls.clear();
    control.endRun();
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"controls:idle", "title:Lumbra Firmware Update"}));
    EXPECT_FALSE(control.running());
}

TEST_F(RunControl, PrepareWithoutFileSelectsBuiltInImages) {
    // This stands for a file image left selected by an earlier run, which an empty file name must
    // deselect.
    gImageIndex = 0;
    EXPECT_FALSE(control.prepareImageSource(""));
    EXPECT_EQ(ops.calls, std::vector<std::string>{"clearReport"});
    EXPECT_EQ(gImageIndex, -1);
    EXPECT_EQ(control.port(), "ttyUSB3");
}

TEST_F(RunControl, PrepareWithFileSelectsTheFileImage) {
    const std::string file = writeImageFile(std::string(cHeader) + ":00000001FF\n");
    EXPECT_TRUE(control.prepareImageSource(file));
    EXPECT_EQ(gImageIndex, 0);
    // The header lines are taken out, so only the records after them are kept for the run.
    EXPECT_EQ(gFileLines, std::vector<std::string>{":00000001FF"});
}

// A file that cannot be opened and a header with a version that is no number both give false
// without an exception. The stale lines must go as well, or they could be taken for the image of
// the new run.
TEST_F(RunControl, PrepareWithUnreadableFileFallsBackSilently) {
    gFileLines = {"stale"};
    EXPECT_FALSE(control.prepareImageSource("/nonexistent/image.txt"));
    EXPECT_EQ(gImageIndex, -1);
    EXPECT_TRUE(gFileLines.empty());
    const std::string badHeader = writeImageFile("bootloader=3\nbootloader version=x\n");
    EXPECT_FALSE(control.prepareImageSource(badHeader));
    EXPECT_EQ(gImageIndex, -1);
}

// A file that would harm the logger is refused where it is loaded, naming its lines in the
// file, and leaves no file image behind (not even the one loaded before); identical records
// at one block stay allowed.
TEST_F(RunControl, PrepareRefusesAFileThatWouldHarmTheLogger) {
    const std::string block = dataLine(0x0150, 1) + "\n";
    const struct {
        std::string records;
        std::string refusal; // empty: loaded
    } cases[] = {
        {block + "note=x\n" + block + ":00000001FF\n", ""},
        {block + "note=x\n" + dataLine(0x0150, 2) + "\n:00000001FF\n",
         "lines 9 and 11 write different data to block 0x0150"},
        {block + dataLine(0xFFFF, 1) + "\n:00000001FF\n",
         "line 10 writes block 0xFFFF, beyond the logger's memory (BL3 reaches block 0x3FFF at most)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        // A good file is loaded first in every round. Without it, the check for an empty image
        // after a refusal would pass even if nothing had been cleared.
        ASSERT_TRUE(control.prepareImageSource(writeImageFile(std::string(cHeader) + block + ":00000001FF\n")));
        const std::string file = writeImageFile(cHeader + c.records);
        if (c.refusal.empty()) {
            EXPECT_TRUE(control.prepareImageSource(file));
            EXPECT_EQ(gImageIndex, cFileImageSource);
            continue;
        }
        try {
            control.prepareImageSource(file);
            // Reached only when the call above returns normally, which is a failure for a file
            // that must be refused.
            ADD_FAILURE() << "not refused";
        } catch (const EImageRefused& e) {
            EXPECT_EQ(e.what(), "Image file \"" + file + "\" refused: " + c.refusal);
        }
        EXPECT_EQ(gImageIndex, cNoImageSource);
        EXPECT_TRUE(gFileLines.empty());
    }
}

struct QuestionCase {
    bool formatMemory;
    int32_t fileMode;
    const char* expected; // nullptr: no question
};

// The guard is held from the first worker's start to the run's final notification: once
// across an immediate restart, again for the restart that follows an end (failure 44).
TEST_F(RunControl, SessionGuardHeldForExactlyTheRun) {
    RecordingSessionGuard guard;
    control.setSessionGuard(&guard);
    control.prepareImageSource("");
    control.beginRun(tCMD0);
    EXPECT_TRUE(guard.held);
    control.handle(cNT_PROGRESS, 5);
    // A communication retry restarts the worker within the same run, so it adds neither a release
    // nor a second hold to the calls.
    control.handle(cNT_COMM_RETRY, tCMD0);
    // This error ends the run and starts another at once, which gives "release" and then the
    // second "hold". The guard is therefore held again when handle returns.
    control.handle(cNT_ERROR, cEX_PROGRAMMING);
    EXPECT_TRUE(guard.held);
    control.handle(cNT_ERROR, cEX_CANCELLED);
    EXPECT_FALSE(guard.held);
    const std::string hold = "hold Updating the firmware of the logger on ttyUSB3";
    EXPECT_EQ(guard.calls, (std::vector<std::string>{hold, "release", hold, "release"}));

    guard.calls.clear();
    // A guard that cannot be had does not stop the run. The reason is kept for
    // sessionGuardUnavailable, and the end still releases the guard. The text of the hold follows
    // the command, here verifying instead of updating.
    guard.unavailable = "no system bus";
    control.beginRun(tCMD_VERIFY);
    EXPECT_EQ(control.sessionGuardUnavailable(), "no system bus");
    control.handle(cNT_DONE, 0);
    EXPECT_EQ(guard.calls,
              (std::vector<std::string>{"hold Verifying the firmware of the logger on ttyUSB3", "release"}));
}

// A converter whose latency timer holds short answers back: the run tells so once, right
// after its start line; a restart does not repeat it, a fast or unknown timer tells nothing.
TEST_F(RunControl, ASlowLatencyTimerIsReportedOnceAfterTheStart) {
    const std::string start = "R:Start at serial port \"ttyUSB3\"";
    const std::string hint = "R:The converter's latency timer is 16 ms; 1 ms makes the update faster: Device Manager, "
                             "the port's Properties, Port Settings, Advanced, Latency Timer (msec).";
    struct Case {
        std::optional<int> timer;
        std::vector<std::string> reports;
    };
    const std::string repeat = "R:Repeat update because communication error!";
    const std::string cancelled = "R:Process cancelled!";
    const Case cases[] = {{16, {start, hint, repeat, start, cancelled}},
                          {2, {start, repeat, start, cancelled}},
                          {1, {start, repeat, start, cancelled}},
                          {{}, {start, repeat, start, cancelled}}};
    ListedPorts ports;
    setCurrentPortSource(&ports);
    for (const Case& c : cases) {
        // A case without a timer leaves the map empty, which stands for a port whose timer is
        // unknown.
        ports.latencyTimers.clear();
        if (c.timer)
            ports.latencyTimers["ttyUSB3"] = *c.timer;
        ops.calls.clear();
        control.beginRun(tCMD0);
        // The retry begins the update again, so the start line appears twice in every expected
        // list, but the hint only once.
        control.handle(cNT_COMM_RETRY, tCMD0);
        control.handle(cNT_ERROR, cEX_CANCELLED);
        std::vector<std::string> reports;
        // Progress, controls and the other recorded calls are left out, so the comparison covers
        // just the report lines and their order.
        for (const std::string& call : ops.calls)
            if (call.rfind("R:", 0) == 0)
                reports.push_back(call);
        EXPECT_EQ(reports, c.reports) << "timer " << c.timer.value_or(0);
    }
    setCurrentPortSource(nullptr);
}

// However a run fails, its final notification gives the guard back.
TEST_F(RunControl, SessionGuardReleasedAfterEveryFailure) {
    RecordingSessionGuard guard;
    control.setSessionGuard(&guard);
    control.prepareImageSource("");
    for (const int32_t failure : {cEX_PORT_NOT_READY, cEX_PORT_IO, cEX_NO_ANSWER, cEX_UPDATE_FAILED, cEX_MEMORY_DIFFERS,
                                  cEX_FORMAT_FAILED, 99}) {
        control.beginRun(tCMD0);
        control.handle(cNT_ERROR, failure);
        EXPECT_FALSE(guard.held) << "failure " << failure;
    }
    // One hold for each of the seven failures shows that none of them starts the run again, unlike
    // cEX_PROGRAMMING in the guard test above. The 99 has no named constant and must end the run
    // like the others.
    EXPECT_EQ(guard.holds, 7);
}

// Formatting decides first: its warning comes whatever the file mode is. Without formatting only
// mode 0 asks, and modes 1 and 2 go ahead without a question, shown by an empty result.
TEST(Confirmations, UpdateQuestionByFormatFlagAndFileMode) {
    const QuestionCase table[] = {
        {true, 0, "This update clears all measurements!\nDo you really continue ?"},
        {true, 1, "This update clears all measurements!\nDo you really continue ?"},
        {true, 2, "This update clears all measurements!\nDo you really continue ?"},
        {false, 0, "Do you save your measurements ?\nDo you really continue without saving ?"},
        {false, 1, nullptr},
        {false, 2, nullptr},
    };
    for (const QuestionCase& c : table) {
        const auto question = updateQuestion(c.formatMemory, c.fileMode);
        if (c.expected) {
            ASSERT_TRUE(question) << c.formatMemory << " " << c.fileMode;
            EXPECT_EQ(question->text(), c.expected);
            EXPECT_TRUE(question->yesIsDefault);
        } else {
            EXPECT_FALSE(question) << c.formatMemory << " " << c.fileMode;
        }
    }
}

TEST(Confirmations, CloseAsksOnlyDuringARun) {
    EXPECT_FALSE(closeQuestion(false));
    const auto question = closeQuestion(true);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "The update is not finished!\nDo you really close the program ?");
    EXPECT_FALSE(question->yesIsDefault) << "Enter must not abort the run";
}

} // namespace

} // namespace lumbra
