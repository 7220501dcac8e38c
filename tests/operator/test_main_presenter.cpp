// The main window's flows through MainPresenter, with a fake view: every call the presenter
// makes on the window is recorded in one ordered list.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "engine/uLumbraVerifyThread.h"
#include "engine/uRunFlags.h"
#include "images/uImages.h"
#include "link/LoggerCommands.h"
#include "operator/MainPresenter.h"
#include "tests/operator/ParkedWorkers.h"
#include "tests/operator/RecordingOps.h"
#include "tests/support/FakeLogger.h"
#include "tests/support/FixedSettings.h"
#include "tests/support/PortDoubles.h"
#include "tests/support/ScriptedSerialPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace lumbra {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string cDone = "Update Lumbra V1.16 succesfully completed.";
const std::string cStart = "Start at serial port \"ttyUSB0\"";

// A port box that records what the presenter asks of it.
class FakePortBox : public PortBox {
public:
    std::vector<std::string> items;
    void setItems(const std::vector<std::string>& newItems) override { items = newItems; }
    bool applicationActive() const override { return false; }
    bool enabled() const override { return true; }
    bool dropDownOpen() const override { return false; }
    void closeDropDown() override {}
    void repaint() override {}
    void openDropDown() override {}
};

// The window as the presenter drives it: besides the operations, "ask:first line",
// "chooseFile", "error:text", "overview", "reportWindow", "optional:file=1,infoOnly=0",
// "ports:item,item|text", "closeWindow" and "deliverPending" are recorded.
class FakeView : public RecordingWindow<MainView> {
public:
    std::deque<bool> answers;      // the operator's answers to the questions, in order
    std::deque<std::string> files; // what the open-file dialog returns; cancelled when none
    FakePortBox box;
    std::function<void()> handOver; // what the window's queue holds, to the presenter

    bool ask(const Question& question) override {
        calls.push_back(std::string("ask:") + question.line1);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << question.text();
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::string chooseFile() override {
        calls.push_back("chooseFile");
        if (files.empty())
            return {};
        std::string file = files.front();
        files.pop_front();
        return file;
    }
    void showError(const std::string& text) override { calls.push_back("error:" + text); }
    void showOverview() override { calls.push_back("overview"); }
    void showReportWindow() override { calls.push_back("reportWindow"); }
    std::vector<std::string> reportLines() const override { return report; }
    void showOptionalControls(bool fileControls, bool infoOnlyBox) override {
        calls.push_back(std::string("optional:file=") + (fileControls ? "1" : "0") +
                        ",infoOnly=" + (infoOnlyBox ? "1" : "0"));
    }
    void showPorts(const std::vector<std::string>& items, const std::string& text) override {
        std::string joined;
        for (const std::string& item : items)
            joined += (joined.empty() ? "" : ",") + item;
        calls.push_back("ports:" + joined + "|" + text);
        port = text;
    }
    PortBox& portBox() override { return box; }
    void closeWindow() override { calls.push_back("closeWindow"); }
    void deliverPendingNotifications() override {
        calls.push_back("deliverPending");
        if (handOver)
            handOver();
    }
};

// A virtual clock that holds a worker in its pauses of one length until a cancel request
// wakes it, and notes how each such pause ended: "cut short" by the wake-up, or "waited out"
// (after a limit that only keeps a missing wake-up from hanging the test).
class HoldingClock : public VirtualClock {
public:
    explicit HoldingClock(uint32_t heldMs) : heldMs_(heldMs) {}

    void sleepMs(uint32_t ms) override {
        VirtualClock::sleepMs(ms);
        if (ms != heldMs_)
            return;
        std::unique_lock lock(holdMutex_);
        held_ = true;
        changed_.notify_all();
        const bool woken = changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !held_; });
        held_ = false;
        endings_.push_back(woken ? "cut short" : "waited out");
    }
    void wake() override {
        VirtualClock::wake();
        std::lock_guard lock(holdMutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Returns once a worker is held in a pause.
    void waitUntilHeld() {
        std::unique_lock lock(holdMutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    std::vector<std::string> endings() const {
        std::lock_guard lock(holdMutex_);
        return endings_;
    }

private:
    const uint32_t heldMs_;
    mutable std::mutex holdMutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<std::string> endings_;
};

const std::string cGoodHeader = "bootloader=3\nbootloader version=0\nclass=26151\nversionH=1\nversionL=17\n"
                                "platform=16\nprint=18\ndate=05.06.2022 10:11:12\n";

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> fileLines(const std::string& path) {
    std::istringstream text(fileText(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

class MainFlows : public ::testing::Test {
protected:
    MainFlows() {
        resetRunFlags();
        savedInfoOnlyAllowed_ = gInfoOnlyAllowed;
        gInfoOnlyAllowed = true;
        gImageIndex = cNoImageSource;
        gFileLines.clear();
        gFileHeader = TBl3FileHeader{};
        gCancel = false;
        ParkedWorkers::clear();
        savedClass_ = gCommThreadClass;
        gCommThreadClass = ParkedWorkers::create;
        ports_.entries = {{"\\Device\\VCP0", "ttyUSB0"}, {"\\Device\\VCP1", "ttyUSB1"}};
        setCurrentPortSource(&ports_);
        view.handOver = [this] { handOver(); };
        reopen();
    }
    ~MainFlows() override {
        presenter_.reset();
        ParkedWorkers::clear();
        gCommThreadClass = savedClass_;
        gInfoOnlyAllowed = savedInfoOnlyAllowed_;
        setCurrentPortSource(nullptr);
        resetRunFlags();
        gImageIndex = cNoImageSource;
        gFileLines.clear();
        gCancel = false;
    }

    MainPresenter& presenter() { return *presenter_; }

    // A new window: the presenter goes (ending a run still going) and another one comes.
    void reopen() {
        presenter_.reset();
        delivered_.clear();
        presenter_ = std::make_unique<MainPresenter>(view, [this](int32_t code, int32_t value) {
            std::lock_guard lock(deliveredMutex_);
            delivered_.emplace_back(code, value);
        });
    }

    // Starts the window with these options and forgets what start-up did.
    void start(const std::vector<std::string>& parameters, bool internalMode = false) {
        const FixedSettings settings(internalMode ? std::optional<int32_t>(LUMBRA_ACCESS_CODE) : std::nullopt);
        presenter().FormCreate(parameters, settings);
        view.calls.clear();
    }

    // Update answered "Yes"; then only the run's own calls are left to see.
    void startUpdate() {
        view.answers = {true};
        presenter().btnProgClick();
        ASSERT_TRUE(presenter().runActive());
        view.calls.clear();
    }

    // Posts a message to the window's receiver as a worker does, and hands what reached the
    // window thread to the presenter.
    void post(uint32_t msg, int32_t code, int32_t value) {
        postMessage(presenter().receiverHandle(), msg, code, value);
        handOver();
    }
    // What reached the window thread, to the presenter in posting order, as the event loop does.
    void handOver() {
        std::vector<std::pair<int32_t, int32_t>> pending;
        {
            std::lock_guard lock(deliveredMutex_);
            pending = std::exchange(delivered_, {});
        }
        for (const auto& [code, value] : pending)
            presenter().WMUser(code, value);
    }
    void notify(int32_t code, int32_t value) { post(WM_USER, code, value); }

    FakeView view;
    TempDir dir;

private:
    ListedPorts ports_;
    std::mutex deliveredMutex_;
    std::vector<std::pair<int32_t, int32_t>> delivered_;
    std::unique_ptr<MainPresenter> presenter_;
    CommThreadClass savedClass_ = nullptr;
    bool savedInfoOnlyAllowed_ = false;
};

TEST_F(MainFlows, StartUpFollowsTheOptionsAndTheInternalMode) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        bool internal;
        std::vector<std::string> calls;
    };
    const std::string idle[] = {"controls:idle", "title:Lumbra Firmware Update"};
    const std::vector<Case> cases = {
        {"normal", {"f:+"}, false, {"optional:file=0,infoOnly=0", "ports:ttyUSB0,ttyUSB1|ttyUSB0", "S:"}},
        {"internal", {}, true, {"optional:file=0,infoOnly=1", "ports:ttyUSB0,ttyUSB1|ttyUSB0", "S:"}},
        {"internal, files", {"f:+"}, true, {"optional:file=1,infoOnly=1", "ports:ttyUSB0,ttyUSB1|ttyUSB0", "S:"}},
        {"format", {"mf:+"}, false, {"optional:file=0,infoOnly=0", "ports:ttyUSB0,ttyUSB1|ttyUSB0", "S:F"}},
        {"port option",
         {"port:/dev/pts/7"},
         false,
         {"optional:file=0,infoOnly=0", "ports:ttyUSB0,ttyUSB1|/dev/pts/7", "S:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetRunFlags();
        view.calls.clear();
        const FixedSettings settings(c.internal ? std::optional<int32_t>(LUMBRA_ACCESS_CODE) : std::nullopt);
        presenter().FormCreate(c.parameters, settings);
        std::vector<std::string> expected = c.calls;
        expected.insert(expected.end(), std::begin(idle), std::end(idle));
        EXPECT_EQ(view.calls, expected);
    }
}

TEST_F(MainFlows, StartUpWithoutPortsLeavesTheBoxEmpty) {
    ListedPorts none;
    setCurrentPortSource(&none);
    view.calls.clear();
    presenter().FormCreate({}, FixedSettings(std::nullopt));
    EXPECT_THAT(view.calls, Contains("ports:|"));
}

TEST_F(MainFlows, ReportWindowShowsOnceAtTheFirstIdleMomentInTheInternalModes) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        bool internal;
        size_t shown;
    };
    const std::vector<Case> cases = {{"normal", {}, false, 0}, {"internal", {}, true, 1}, {"files", {"f:+"}, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetRunFlags();
        MainPresenter fresh(view, [](int32_t, int32_t) {});
        fresh.FormCreate(c.parameters,
                         FixedSettings(c.internal ? std::optional<int32_t>(LUMBRA_ACCESS_CODE) : std::nullopt));
        view.calls.clear();
        fresh.ApplicationEvents1Idle();
        fresh.ApplicationEvents1Idle();
        EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "reportWindow"), c.shown);
    }
}

TEST_F(MainFlows, UpdateAsksByModeAndStartsOnlyOnYes) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        bool internal;
        const char* question; // nullptr: none asked
        bool yes;
    };
    const std::vector<Case> cases = {
        {"normal, yes", {}, false, "Do you save your measurements ?", true},
        {"normal, no", {}, false, "Do you save your measurements ?", false},
        {"format, yes", {"mf:+"}, false, "This update clears all measurements!", true},
        {"format, no", {"mf:+"}, true, "This update clears all measurements!", false},
        {"internal", {}, true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainPresenter fresh(view, [](int32_t, int32_t) {});
        resetRunFlags();
        fresh.FormCreate(c.parameters,
                         FixedSettings(c.internal ? std::optional<int32_t>(LUMBRA_ACCESS_CODE) : std::nullopt));
        ParkedWorkers::clear();
        gImageIndex = 1;
        view.report = {"line of the last run"};
        view.calls.clear();
        view.answers = {c.yes};
        if (!c.question)
            view.answers.clear();

        fresh.btnProgClick();

        std::vector<std::string> expected;
        if (c.question)
            expected.push_back(std::string("ask:") + c.question);
        if (c.yes) {
            expected.insert(expected.end(),
                            {"clearReport", "R:" + cStart, "S:" + cStart, "progress:0", "controls:running"});
            ASSERT_EQ(ParkedWorkers::starts().size(), 1u);
            EXPECT_EQ(ParkedWorkers::starts()[0].hWindow, fresh.receiverHandle());
            EXPECT_EQ(ParkedWorkers::starts()[0].cmd, tCMD0);
            EXPECT_EQ(ParkedWorkers::starts()[0].port, "ttyUSB0");
            EXPECT_EQ(gImageIndex, cNoImageSource);
        } else {
            // "No" leaves the report and the image selection as they were.
            EXPECT_THAT(ParkedWorkers::starts(), IsEmpty());
            EXPECT_THAT(view.report, ElementsAre("line of the last run"));
            EXPECT_EQ(gImageIndex, 1);
        }
        EXPECT_EQ(view.calls, expected);
        EXPECT_EQ(fresh.runActive(), c.yes);
    }
}

TEST_F(MainFlows, FileStartsWithTheChosenImageWithoutAskingAndCancelDoesNothing) {
    start({"f:+", "mf:+"}, true);
    presenter().btnFileClick(); // cancelled
    EXPECT_EQ(view.calls, std::vector<std::string>{"chooseFile"});
    EXPECT_THAT(ParkedWorkers::starts(), IsEmpty());

    view.calls.clear();
    view.files = {dir.write("good.hex", cGoodHeader + ":00000001FF\n")};
    presenter().btnFileClick();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"chooseFile", "clearReport", "R:" + cStart, "S:" + cStart,
                                                    "progress:0", "controls:running"}));
    ASSERT_EQ(ParkedWorkers::starts().size(), 1u);
    EXPECT_EQ(gImageIndex, cFileImageSource);
    EXPECT_THAT(gFileLines, ElementsAre(":00000001FF"));
}

// A file that would harm the logger is refused where it was chosen, with the lines named,
// and no run starts.
TEST_F(MainFlows, FileThatWouldHarmTheLoggerIsShownAndNotRun) {
    start({"f:+"}, true);
    const std::string path =
        dir.write("clash.hex", cGoodHeader + dataLine(0x0150, 1) + "\n" + dataLine(0x0150, 2) + "\n:00000001FF\n");
    view.files = {path};
    presenter().btnFileClick();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"chooseFile", "clearReport",
                                                    "error:Image file \"" + path +
                                                        "\" refused: lines 9 and 10 write different data to "
                                                        "block 0x0150"}));
    EXPECT_THAT(ParkedWorkers::starts(), IsEmpty());
    EXPECT_EQ(gImageIndex, cNoImageSource);
    EXPECT_THAT(gFileLines, IsEmpty());
}

TEST_F(MainFlows, FileThatCannotBeReadFallsBackToTheBuiltInImages) {
    start({"f:+"}, true);
    gFileLines = {"stale"};
    view.files = {(dir.path() / "missing.hex").string()};
    presenter().btnFileClick();
    ASSERT_EQ(ParkedWorkers::starts().size(), 1u);
    EXPECT_EQ(gImageIndex, cNoImageSource);
    EXPECT_THAT(gFileLines, IsEmpty());
    EXPECT_THAT(view.calls, Not(Contains(StartsWith("error:"))));
}

TEST_F(MainFlows, FileVersionShowsTheHeaderOfAnExistingFileOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> headerText; // nothing: the dialog names a missing file
        bool cancelled;
        const char* last; // the last call; nullptr: the chooser is the only one
    };
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, true, nullptr},
        {"missing file", std::nullopt, false, nullptr},
        {"good header", cGoodHeader, false, "overview"},
        {"bad header", "bootloader=3\nbootloader version=x\n", false, "error:"},
    };
    start({"f:+"}, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        gImageIndex = cNoImageSource;
        gFileLines = {"lines of the loaded file"};
        if (!c.cancelled)
            view.files = {c.headerText ? dir.write(std::string(c.name) + ".hex", *c.headerText)
                                       : (dir.path() / "missing.hex").string()};
        presenter().menInfoFileClick();
        ASSERT_EQ(view.calls.size(), c.last ? 2u : 1u);
        EXPECT_EQ(view.calls[0], "chooseFile");
        if (c.last) {
            EXPECT_THAT(view.calls[1], StartsWith(c.last));
        }
        EXPECT_EQ(gImageIndex, std::string(c.name) == "good header" ? cFileImageSource : cNoImageSource);
        EXPECT_THAT(gFileLines, ElementsAre("lines of the loaded file")) << "the record lines are not touched";
    }
    EXPECT_EQ(gFileHeader.kest_verL, 17);
}

// The close question comes only during a run. "No" keeps the run; "Yes" asks the worker to
// stop as Cancel does (a pause under way ends at once) and leaves the window open until the
// worker's final notification; idle, the window goes at once with its report saved.
TEST_F(MainFlows, CloseAsksDuringARunAndYesCancelsAsCancelDoes) {
    struct Case {
        const char* name;
        bool run;
        std::optional<bool> answer; // nothing: no question
        bool closesNow;
        bool cancelled;
    };
    const Case cases[] = {
        {"idle", false, std::nullopt, true, false},
        {"run, No", true, false, false, false},
        {"run, Yes", true, true, false, true},
    };
    const std::string path = (dir.path() / "report.txt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        reopen(); // ends the run of the case before
        gCancel = false;
        VirtualClock clock;
        UseClock useClock(clock);
        start({"report:" + path});
        if (c.run)
            startUpdate();
        if (c.answer)
            view.answers = {*c.answer};

        EXPECT_EQ(presenter().closeRequested(), c.closesNow);
        EXPECT_EQ(view.calls,
                  c.answer ? std::vector<std::string>{"ask:The update is not finished!"} : std::vector<std::string>{});
        EXPECT_EQ(gCancel.load(), c.cancelled);
        EXPECT_EQ(clock.wakes(), c.cancelled ? 1 : 0) << "a cancel wakes the pauses";
        EXPECT_EQ(presenter().runActive(), c.run) << "only the worker ends a run";
        EXPECT_EQ(presenter().closing(), c.closesNow || c.cancelled);
        EXPECT_EQ(std::filesystem::exists(path), c.closesNow);
    }
}

TEST_F(MainFlows, ReportIsSavedWhenTheWindowClosesAndAFailureIsShown) {
    const std::string path = (dir.path() / "report.txt").string();
    start({"report:" + path});
    view.report = {"10-00-00 -> first line", "10-00-01 -> Process cancelled!"};
    EXPECT_TRUE(presenter().closeRequested());
    EXPECT_EQ(fileText(path), "10-00-00 -> first line\n10-00-01 -> Process cancelled!\n");
    EXPECT_THAT(view.calls, IsEmpty());

    const std::string unwritable = (dir.path() / "no-such-folder" / "report.txt").string();
    MainPresenter failing(view, [](int32_t, int32_t) {});
    failing.FormCreate({"report:" + unwritable}, FixedSettings(std::nullopt));
    view.calls.clear();
    EXPECT_TRUE(failing.closeRequested()) << "the window closes all the same";
    EXPECT_EQ(view.calls, std::vector<std::string>{"error:The report could not be saved to \"" + unwritable + "\"."});
}

// While a run is active, nothing the operator does (keys and clicks reach the window as these
// calls) ends it or shows an outcome: only the worker's own notification does.
TEST_F(MainFlows, OnlyTheWorkersNotificationEndsARun) {
    start({"f:+"}, true);
    presenter().ApplicationEvents1Idle();
    startUpdate();
    gImageIndex = 1; // the worker chose the built-in image
    DeviceChangeMessage arrival;
    arrival.event = DBT_DEVICEARRIVAL;
    arrival.header.dbch_devicetype = DBT_DEVTYP_PORT;

    presenter().btnProgClick();
    presenter().btnFileClick();
    presenter().menInfoFileClick();
    presenter().ApplicationEvents1Idle();
    presenter().WMDeviceChange(arrival);
    view.answers = {false};
    EXPECT_FALSE(presenter().closeRequested());
    presenter().menInfoFirmwareClick();
    // Messages of other numbers posted to the receiver (the dialog manager's DM_SETDEFID is
    // WM_USER + 1) are not notifications.
    post(WM_USER + 1, cNT_DONE, 0);
    post(0x0111, cNT_DONE, 0); // WM_COMMAND
    notify(cNT_PROGRESS, 13);

    EXPECT_EQ(view.calls, (std::vector<std::string>{"ask:The update is not finished!", "overview", "R:Progress 13%",
                                                    "progress:13", "title:13%"}));
    EXPECT_TRUE(view.running);
    EXPECT_TRUE(presenter().runActive());
    EXPECT_EQ(ParkedWorkers::starts().size(), 1u) << "no second worker";
    EXPECT_THAT(view.box.items, ElementsAre("ttyUSB0", "ttyUSB1")) << "the port box was refilled";

    view.calls.clear();
    notify(cNT_DONE, 0);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"progress:100", "controls:idle", "title:Lumbra Firmware Update",
                                                    "R:" + cDone, "S:" + cDone, "N:" + cDone}));
    EXPECT_FALSE(presenter().runActive());
}

TEST_F(MainFlows, CancelAsksTheRunningWorkerToStop) {
    VirtualClock clock;
    UseClock useClock(clock);
    start({});
    presenter().btnCancelClick();
    EXPECT_FALSE(gCancel) << "no run to cancel";
    startUpdate();
    presenter().btnCancelClick();
    EXPECT_TRUE(gCancel);
    EXPECT_EQ(clock.wakes(), 1) << "a pause under way ends at once";
    EXPECT_TRUE(view.running) << "the run ends when the worker says so";
    notify(cNT_ERROR, 20);
    EXPECT_THAT(view.calls, Contains("N:Process cancelled!"));
    EXPECT_FALSE(view.running);
}

// The session may end only while no run talks to a logger; its end while idle changes nothing.
TEST_F(MainFlows, SessionEndIsRefusedOnlyDuringARun) {
    start({});
    EXPECT_TRUE(presenter().sessionEndAllowed());
    presenter().sessionEnding();
    EXPECT_THAT(view.calls, Not(Contains("closeWindow")));
    startUpdate();
    EXPECT_FALSE(presenter().sessionEndAllowed());
    notify(cNT_DONE, 0);
    EXPECT_TRUE(presenter().sessionEndAllowed());
}

// Ended from outside, the report is saved as on close without a question: idle as it stands,
// during a run once the worker, asked to cancel, has its final notification in it (the
// notification still queued for the window when the call comes). Once only.
TEST_F(MainFlows, EndedFromOutsideSavesTheReportIdleOrOnceTheRunHasEnded) {
    const std::string path = (dir.path() / "report.txt").string();
    for (const bool run : {false, true}) {
        SCOPED_TRACE(run ? "during a run" : "idle");
        ParkedWorkers::clear();
        resetRunFlags();
        reopen();
        std::filesystem::remove(path);
        start({"report:" + path});
        view.report = {"line of the last run"};
        if (run) {
            startUpdate();
            postMessage(presenter().receiverHandle(), WM_USER, cNT_ERROR, cEX_CANCELLED);
        }
        presenter().endedFromOutside();
        EXPECT_EQ(gCancel, run);
        EXPECT_FALSE(presenter().runActive());
        EXPECT_EQ(view.report.back(), run ? "Process cancelled!" : "line of the last run");
        EXPECT_EQ(fileLines(path), view.report);
        EXPECT_THAT(view.calls, Not(Contains(StartsWith("ask:"))));
        EXPECT_THAT(view.calls, Not(Contains(StartsWith("N:"))));

        view.report.push_back("after the end");
        presenter().endedFromOutside();
        EXPECT_TRUE(presenter().closeRequested()) << "the window's own close goes at once";
        EXPECT_NE(fileLines(path), view.report) << "saved once";
    }
}

// After "Yes" the run's notifications are handled until the worker's final one, whatever it
// is: it ends the report, saved then, and the window is asked to close. It shows no notice,
// and a restart it asks for neither waits nor starts another worker.
TEST_F(MainFlows, AfterYesTheFinalNotificationEndsTheSavedReportThenTheWindowCloses) {
    struct Case {
        const char* name;
        int32_t code;
        int32_t value;
        std::string last;
    };
    const Case cases[] = {
        {"cancelled", cNT_ERROR, cEX_CANCELLED, "Process cancelled!"},
        {"completed meanwhile", cNT_DONE, tCMD0, cDone},
        {"communication error", cNT_COMM_RETRY, tCMD0, "Repeat update because communication error!"},
        {"programming error", cNT_ERROR, cEX_PROGRAMMING, "Repeat because programming error!"},
    };
    const std::string path = (dir.path() / "report.txt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParkedWorkers::clear();
        reopen();
        start({"report:" + path});
        startUpdate();
        gImageIndex = 1; // the worker chose the built-in image
        view.answers = {true};
        ASSERT_FALSE(presenter().closeRequested());

        notify(cNT_PROGRESS, 14);
        EXPECT_EQ(view.report.back(), "Progress 14%") << "the run goes on to its end";
        EXPECT_FALSE(presenter().closeRequested()) << "a second close while the run ends";
        EXPECT_THAT(view.calls, Not(Contains("closeWindow")));
        EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "ask:The update is not finished!"), 1);

        view.calls.clear();
        notify(c.code, c.value);
        EXPECT_FALSE(presenter().runActive());
        EXPECT_EQ(view.report.back(), c.last);
        EXPECT_EQ(fileLines(path), view.report) << "saved with the last line";
        ASSERT_FALSE(view.calls.empty());
        EXPECT_EQ(view.calls.back(), "closeWindow");
        EXPECT_THAT(view.calls, Not(Contains(StartsWith("N:"))));
        EXPECT_THAT(view.calls, Not(Contains(StartsWith("wait:"))));
        EXPECT_EQ(ParkedWorkers::starts().size(), 1u) << "no restart";

        view.calls.clear();
        notify(cNT_PROGRESS, 50);
        EXPECT_TRUE(presenter().closeRequested()) << "the window's own close follows";
        EXPECT_THAT(view.calls, IsEmpty());
    }
}

// The pause after the start record is cut short by the close's "Yes" or by the session's
// end, both cancelling as Cancel does; the worker's own last text ends the saved report. The
// session's end returns only once that is done.
TEST_F(MainFlows, ACloseDuringThePauseAfterTheStartRecordCutsItShort) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"close, Yes",
         [this] {
             view.answers = {true};
             EXPECT_FALSE(presenter().closeRequested());
             TCommThread::waitForAllWorkers();
             handOver();
         }},
        {"session ends", [this] { presenter().sessionEnding(); }},
    };
    const std::string path = (dir.path() / "report.txt").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSerialPort port;
        UseSerialPort usePort(port);
        FakeLogger logger;
        logger.answerOn(port);
        HoldingClock clock(4000);
        UseClock useClock(clock);
        // Whatever the outcome, the worker ends before the port, the logger and the clock go.
        struct EndWorker {
            ~EndWorker() {
                requestCancel();
                TCommThread::waitForAllWorkers();
            }
        } endWorker;
        gCommThreadClass = createLumbraWorker;
        reopen();
        start({"report:" + path});
        startUpdate();
        clock.waitUntilHeld();
        handOver();
        const std::string startRecord = recordLine(5, 0, {cBL_START_APPLICATION});
        ASSERT_EQ(port.writes().back(), Bytes(startRecord.begin(), startRecord.end()))
            << "held in the pause after the start record";

        c.end();

        EXPECT_THAT(clock.endings(), ElementsAre("cut short"));
        EXPECT_FALSE(presenter().runActive());
        // The new firmware was started: the report says so, not that the logger waits.
        EXPECT_EQ(view.report.back(), "Process cancelled! The firmware was started; only its check was cancelled.");
        EXPECT_EQ(fileLines(path), view.report) << "saved with the last line";
        ASSERT_FALSE(view.calls.empty());
        EXPECT_EQ(view.calls.back(), "closeWindow");
    }
}

} // namespace

} // namespace lumbra
