// The command-line updater, the worker and the simulated logger in one process, through a
// real pseudo-terminal; the run's pauses take no time.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>

#include "base/JsonText.h"
#include "cli/CliUpdater.h"
#include "engine/Clock.h"
#include "images/uImages.h"
#include "link/uRS232.h"
#include "tests/cli/E2eKit.h"
#include "tests/support/PortDoubles.h"

namespace lumbra {

namespace {

// Runs the updater against a SimulatedLogger and checks the outcome by the exit status and texts
// in UpdaterResult, by the state and commands the logger noted, and, where it matters, by the
// restarts and sleeps InProcessUpdater kept. The logger has to exist first, because its port name
// goes into the options. Its settings inject the fault under test, and the tests range from full
// updates through failures, restarts and cancels to the bootloader classes. One test skips the run
// and calls announce() alone.
CliOptions optionsFor(const std::string& port) {
    CliOptions options;
    options.port = port;
    options.yes = true;
    return options;
}

// The counterpart of withoutProgress(): rfind() with position 0 can match only at the start of the
// text, so a line that merely mentions progress is left out.
std::vector<std::string> progressOnly(const std::vector<std::string>& texts) {
    std::vector<std::string> progress;
    for (const std::string& text : texts)
        if (text.rfind("Progress ", 0) == 0)
            progress.push_back(text);
    return progress;
}

TEST(UpdateInProcess, BuiltInImageIsProgrammedWithTheVectorTableLast) {
    SimulatedLogger logger(instantLoggerSettings());
    InProcessUpdater updater;
    const UpdaterResult result = updater.run(optionsFor(logger.port()));

    EXPECT_EQ(result.status, 0) << result.err;
    const auto texts = reportTexts(result.out);
    EXPECT_EQ(withoutProgress(texts), builtInUpdateReport(logger.port()));
    const auto progress = progressOnly(texts);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "Progress 1%");
    EXPECT_EQ(progress.back(), "Progress 98%");
    EXPECT_NE(result.err.find("Notice: Update Lumbra V1.16 succesfully completed."), std::string::npos);

    const SimState state = logger.state();
    EXPECT_TRUE(logger.holdsBuiltInImage());
    ASSERT_EQ(state.programOrder.size(), 514u);
    EXPECT_EQ(state.programOrder.back(), 0x03DF);
    // Together with back() above, a count of 1 shows that this address was not also written
    // earlier in the run.
    EXPECT_EQ(std::count(state.programOrder.begin(), state.programOrder.end(), 0x03DF), 1);
    EXPECT_TRUE(state.updateCompleted);
}

TEST(UpdateInProcess, FormatFollowsTheUpdate) {
    SimulatedLogger logger(instantLoggerSettings({"--busy-polls", "1"}));
    InProcessUpdater updater;
    CliOptions options = optionsFor(logger.port());
    options.formatMemory = true;
    const UpdaterResult result = updater.run(options);

    EXPECT_EQ(result.status, 0) << result.err;
    const auto texts = reportTexts(result.out);
    EXPECT_TRUE(contains(texts, "Format.."));
    // One more than the 98 an update without the format ends at.
    EXPECT_EQ(progressOnly(texts).back(), "Progress 99%");
    EXPECT_EQ(texts.back(), "Update Lumbra V1.16 succesfully completed.");
    const SimState state = logger.state();
    // The blocks are formatted from the highest, 1023, down to 0.
    ASSERT_EQ(state.formattedBlocks.size(), 1024u);
    EXPECT_EQ(state.formattedBlocks.front(), 1023);
    EXPECT_EQ(state.formattedBlocks.back(), 0);
    // The final frame has no answer: the run may end before the logger has read it.
    EXPECT_TRUE(logger.engine().waitFor([](const SimState& s) { return s.finalReceived; }, std::chrono::seconds(10)));
}

// --json: every percentage once, from the 0 of the start, rising to the last the worker
// posts (99 at most), then the 100 of the end.
TEST(UpdateInProcess, JsonProgressGivesEachPercentageOnce) {
    const struct {
        const char* name;
        CliCommand command;
        bool formatMemory;
        int lastPosted;
    } cases[] = {
        {"update", CliCommand::update, false, 98},
        {"update and format", CliCommand::update, true, 99},
        {"verify", CliCommand::verify, false, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The logger starts with the built-in image in its memory, so that verify has something to
        // match.
        SimulatedLogger logger(loggerWith(builtInImageMemory()));
        CliOptions options = optionsFor(logger.port());
        options.command = c.command;
        options.yes = c.command == CliCommand::update;
        options.formatMemory = c.formatMemory;
        options.json = true;
        const UpdaterResult result = InProcessUpdater().run(options);
        ASSERT_EQ(result.status, 0) << result.err;

        std::vector<int> percents;
        std::istringstream lines(result.out);
        // A line that does not parse becomes an empty Json without a type and is passed over; a
        // progress event without a percent enters as -1 and fails the comparison.
        for (std::string line; std::getline(lines, line);)
            if (const Json event = parseJson(line).value_or(Json()); jsonString(event, "type") == "progress")
                percents.push_back(static_cast<int>(jsonNumber(event, "percent").value_or(-1)));
        // For 98 this makes 99 entries, 0 to 98, and the 100 follows at once: a 99 would be an
        // error there. For 99 the list is 0 to 100 without a gap.
        std::vector<int> expected(static_cast<size_t>(c.lastPosted) + 1);
        std::iota(expected.begin(), expected.end(), 0);
        expected.push_back(100);
        EXPECT_EQ(percents, expected);
    }
}

// A converter whose latency timer is slow: the run tells so once, as the report line after
// its start; with --json the start event carries the timer (the station's row takes its
// note from there) and the report the same line once.
TEST(UpdateInProcess, ASlowLatencyTimerIsToldOnceARun) {
    const std::string hint = "The converter's latency timer is 16 ms; 1 ms makes the update faster: Device Manager, "
                             "the port's Properties, Port Settings, Advanced, Latency Timer (msec).";
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        SimulatedLogger logger(loggerWith(builtInImageMemory()));
        ListedPorts ports;
        ports.latencyTimers[logger.port()] = 16;
        // The source is a pointer to a local object, so it has to be in place before the run and
        // set back before ports is destroyed.
        setCurrentPortSource(&ports);
        CliOptions options = optionsFor(logger.port());
        options.json = json;
        const UpdaterResult result = InProcessUpdater().run(options);
        // Comes before the ASSERT, which leaves the test on failure and would otherwise leave the
        // pointer dangling.
        setCurrentPortSource(nullptr);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> texts;
        std::istringstream lines(result.out);
        // In text mode the condition is false at once and texts stays empty for the branch below
        // to fill.
        for (std::string line; json && std::getline(lines, line);)
            if (const Json event = parseJson(line).value_or(Json()); jsonString(event, "type") == "report")
                texts.push_back(jsonString(event, "text"));
        if (!json)
            texts = reportTexts(result.out);
        // A failed EXPECT would go on to texts[1], so the length needs an ASSERT.
        ASSERT_GE(texts.size(), 2u) << result.out;
        EXPECT_EQ(texts[1], hint);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), hint), 1);
        EXPECT_EQ(result.err.find("latency"), std::string::npos) << result.err;
    }
}

TEST(UpdateInProcess, TheStartEventCarriesTheLatencyTimer) {
    ListedPorts ports;
    ports.latencyTimers["COM5"] = 16;
    setCurrentPortSource(&ports);
    const std::atomic<bool> interrupted = false;
    // COM5 is listed with 16 ms; COM6 has no entry, and its empty optional equals what
    // jsonNumber() gives when there is no number to read.
    for (const auto& [port, timer] : {std::pair<const char*, std::optional<double>>{"COM5", 16}, {"COM6", {}}}) {
        CliOptions options = optionsFor(port);
        options.json = true;
        std::ostringstream out, err;
        CliUpdater(options, out, err, false, interrupted, false).announce(tCMD0);
        const auto start = parseJson(out.str());
        ASSERT_TRUE(start) << out.str();
        EXPECT_EQ(jsonString(*start, "type"), "start");
        EXPECT_EQ(jsonNumber(*start, "latencyTimerMs"), timer) << out.str();
    }
    setCurrentPortSource(nullptr);
}

// One way for a run to end other than with a completed update: how the simulated logger and the
// options are changed, and the status, last report line and notice expected of it.
struct Scenario {
    const char* name;
    std::vector<std::string> simArgs;
    // May be empty; then the options stay as optionsFor() made them.
    std::function<void(CliOptions&)> adjust;
    int status;
    const char* lastReport; // nullptr: the failure has no report line of its own
    // nullptr: stderr is not checked.
    const char* notice;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class FailureScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(FailureScenario, EndsWithItsExitStatusAndText) {
    const Scenario& s = GetParam();
    SimulatedLogger logger(instantLoggerSettings(s.simArgs));
    InProcessUpdater updater;
    CliOptions options = optionsFor(logger.port());
    // A nullptr in the table makes an empty function, and calling that would throw.
    if (s.adjust)
        s.adjust(options);
    const UpdaterResult result = updater.run(options);

    EXPECT_EQ(result.status, s.status) << result.out << result.err;
    const auto texts = reportTexts(result.out);
    // back() on an empty vector is undefined, so the test has to stop here.
    ASSERT_FALSE(texts.empty());
    if (s.lastReport) {
        EXPECT_EQ(texts.back(), s.lastReport);
    }
    if (s.notice) {
        EXPECT_NE(result.err.find(std::string("Notice: ") + s.notice), std::string::npos) << result.err;
    }
    // None of these endings may lead to a repeat, unlike the programming and communication errors
    // further down.
    EXPECT_EQ(updater.restarts, 0);
}

// Two cases differ from the rest: PortMissing puts its own name in place of the logger's port, and
// InfoOnly is no fault but a run that stops early by option, with a status of its own, 70.
const Scenario cScenarios[] = {
    {"PortMissing",
     {},
     [](CliOptions& o) { o.port = "/dev/lumbra-no-such-port"; },
     10,
     "Aborted because serial port \"/dev/lumbra-no-such-port\" is not ready!",
     "Aborted because serial port \"/dev/lumbra-no-such-port\" is not ready!"},
    {"HangUpMidRun",
     {"--hangup-mid", "40"},
     nullptr,
     11,
     "Aborted because error when reading/writing to serial port!",
     "Aborted because error when reading/writing to serial port!"},
    {"StaysInApplication",
     {"--stay-in-app"},
     nullptr,
     40,
     "Aborted because no update is available for this logger!",
     "Aborted because no update is available for this logger!"},
    {"OtherFirmware",
     {"--app-version", "0x0200"},
     nullptr,
     40,
     "Aborted because no update is available for this logger!",
     nullptr},
    {"LoggerErrorFlag",
     {"--error-flag", "2"},
     nullptr,
     41,
     "Aborted because the logger is not ready!",
     "Aborted because the logger is not ready!"},
    {"OtherClassAfterStart",
     {"--image-class", "26152"},
     nullptr,
     45,
     "Update was not successfull!",
     "Update was not successfull!"},
    {"DeviceInfoNeverValid",
     {"--start-in-bootloader", "--drop", "2,3,4,5,6"},
     nullptr,
     46,
     "Aborted because the logger transmitted an invalid answer!",
     "Aborted because the logger transmitted an invalid answer!"},
    {"NoFittingImage",
     {"--print", "19"},
     nullptr,
     47,
     "There is no update available or the logger has another update ID!",
     "There is no update available or the logger has another update ID!"},
    {"FormatBlockStuck",
     {"--format-stuck", "1000"},
     [](CliOptions& o) { o.formatMemory = true; },
     60,
     "Format was not successfull!",
     "Format was not successfull!"},
    {"InfoOnly", {}, [](CliOptions& o) { o.infoOnly = true; }, 70, "Only read update info!", "Only read update info!"},
};

// The names become part of the test names, for which GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, FailureScenario, ::testing::ValuesIn(cScenarios),
                         [](const auto& param) { return std::string(param.param.name); });

// An image file whose lines are those of the built-in image except one.
std::string imageFileWith(const TempDir& dir, int32_t index, const std::string& replacement) {
    const std::string path = dir.file("image.txt");
    std::ofstream file(path);
    file << "bootloader=3\nbootloader version=0\nclass=26151\nversionH=1\nversionL=16\nplatform=16\nprint=18\n"
            "date=02.11.2021 08:32:16\n";
    // The last index is itself a line, hence <=; leaving it out would drop the record that ends
    // the image.
    for (int32_t i = 0; i <= getLastLineIndex(1); ++i) {
        TBl3FileHeader header;
        int32_t last = 0;
        std::string line;
        imageAccess(1, cImageItemLine, i, header, last, line);
        // An index outside the range would replace nothing and give an intact copy.
        file << (i == index ? replacement : line) << '\n';
    }
    // The stream is closed as the function returns, so the whole text is in the file before an
    // updater opens it.
    return path;
}

TEST(UpdateInProcess, BadImageFileIsRefusedBeforeTheErase) {
    // The first record announces 16 data bytes (0x10) and has none; the second is the end record
    // :00000001FF with its checksum off by one. They reach different checks, so status and texts
    // differ.
    const struct {
        int32_t index;
        const char* replacement;
        int status;
        const char* lastReport;
        const char* notice;
    } table[] = {
        {300, ":10000000", 43, "Aborted because conversion error at line  300 !", "Aborted because conversion error!"},
        {514, ":00000001FE", 42, "Aborted because last line is wrong !", "Aborted because last line is wrong !"},
    };
    for (const auto& c : table) {
        TempDir dir;
        SimulatedLogger logger(instantLoggerSettings());
        InProcessUpdater updater;
        CliOptions options = optionsFor(logger.port());
        options.file = imageFileWith(dir, c.index, c.replacement);
        options.fileGiven = true;
        const UpdaterResult result = updater.run(options);

        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(reportTexts(result.out).back(), c.lastReport);
        EXPECT_NE(result.err.find(std::string("Notice: ") + c.notice), std::string::npos) << result.err;
        // The whole command record is searched, so an erase at any point of the run is found.
        for (const std::string& command : logger.commands())
            EXPECT_EQ(command.find("cBL_ERASE"), std::string::npos) << "the logger was erased";
        EXPECT_TRUE(logger.state().program.empty());
    }
}

// A programming error restarts at once, a communication error after a pause; either way the
// repeat starts afresh and completes the update.
TEST(UpdateInProcess, ARestartedRunSucceeds) {
    const struct {
        const char* name;
        std::vector<std::string> fault;
        const char* repeat;        // the report line of the restart
        const char* failureBefore; // how the line before it starts; nullptr: not checked
        uint32_t pauseMs;          // a pause the restart takes first; 0: not checked
    } cases[] = {
        {"programming error",
         {"--readback-diff", "100"},
         "Repeat because programming error!",
         "Aborted because programming error at line ",
         0},
        {"communication error",
         {"--drop", "20,21,22,23,24"},
         "Repeat update because communication error!",
         nullptr,
         1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedLogger logger(instantLoggerSettings(c.fault));
        InProcessUpdater updater;
        const UpdaterResult result = updater.run(optionsFor(logger.port()));

        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(updater.restarts, 1);
        const auto texts = withoutProgress(reportTexts(result.out));
        const auto repeat = std::find(texts.begin(), texts.end(), c.repeat);
        ASSERT_NE(repeat, texts.end());
        if (c.failureBefore) {
            // Only the start is compared, because the text goes on with the line number.
            EXPECT_EQ((repeat - 1)->rfind(c.failureBefore, 0), 0u) << *(repeat - 1);
        }
        // The line after the repeat notice is the one a run opens with, so the repeat went through
        // the start again.
        EXPECT_EQ(*(repeat + 1), "Start at serial port \"" + logger.port() + "\"");
        EXPECT_EQ(texts.back(), "Update Lumbra V1.16 succesfully completed.");
        if (c.pauseMs) {
            // The updater's clock notes the pauses it was asked for instead of taking them, so the
            // 1500 ms are looked up there.
            const auto sleeps = updater.clock.sleeps();
            EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), c.pauseMs), sleeps.end());
        }
        EXPECT_TRUE(logger.holdsBuiltInImage());
    }
}

TEST(UpdateInProcess, RestartsAreBoundedAndGiveUpWithTheirCause) {
    {
        // With no restarts allowed the first communication error ends the run. The repeat line is
        // still written, so it is the last of the report though nothing is repeated.
        SimulatedLogger logger(instantLoggerSettings({"--drop", "20,21,22,23,24"}));
        InProcessUpdater updater;
        CliOptions options = optionsFor(logger.port());
        options.maxRestarts = 0;
        const UpdaterResult result = updater.run(options);
        EXPECT_EQ(result.status, 30);
        EXPECT_EQ(updater.restarts, 0);
        EXPECT_EQ(reportTexts(result.out).back(), "Repeat update because communication error!");
    }
    {
        // This fault comes back on each run, where --readback-diff above let the second one
        // succeed.
        SimulatedLogger logger(instantLoggerSettings({"--readback-diff-always", "50"}));
        InProcessUpdater updater;
        CliOptions options = optionsFor(logger.port());
        options.maxRestarts = 2;
        const UpdaterResult result = updater.run(options);
        EXPECT_EQ(result.status, 44);
        EXPECT_EQ(updater.restarts, 2);
        const auto texts = reportTexts(result.out);
        // Two restarts make three runs, and each one reports this line, the last included although
        // no run follows it.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Repeat because programming error!"), 3);
        EXPECT_NE(result.err.find("given up after 2 restarts"), std::string::npos) << result.err;
    }
}

// A cancel before the start record leaves the logger in its bootloader; one in the pause
// after it stops only the check of the new firmware, which runs. Either way the port is let go.
TEST(UpdateInProcess, CancelEndsTheRunWithThePortClosed) {
    // 500 ms is a pause before the start record and 4000 ms the one after it, so the first case
    // must not show a start command and the other two must.
    const struct {
        uint32_t pauseMs; // the pause the interrupt comes in
        bool json;
        const char* out; // the last report text, or a member of the JSON summary
        const char* err; // the closing line
        bool startSent;
    } cases[] = {
        {500, false, "Process cancelled!",
         "lumbra-update-cli: cancelled: the logger stays in its bootloader until an update completes; run the update "
         "again to complete it.\n",
         false},
        {4000, false, "Process cancelled! The firmware was started; only its check was cancelled.",
         "lumbra-update-cli: cancelled: the new firmware was started; only its check was cancelled "
         "(\"lumbra-update-cli info\" shows what the logger runs).\n",
         true},
        {4000, true, R"("outcome":"cancelled","exitStatus":20,"failureCode":21,)",
         "lumbra-update-cli: cancelled: the new firmware was started", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pauseMs) + (c.json ? " json" : ""));
        SimulatedLogger logger(instantLoggerSettings());
        InProcessUpdater updater;
        // The hook runs inside the updater's own pauses, which puts the interrupt at an exact
        // point of the run without any timing. It is called for other pauses as well, hence the
        // comparison.
        updater.clock.onSleep([&](uint32_t ms) {
            if (ms == c.pauseMs) {
                updater.interrupted = true;
                requestCancel();
            }
        });
        CliOptions options = optionsFor(logger.port());
        options.json = c.json;
        const UpdaterResult result = updater.run(options);

        // The same status whether or not the start was sent; only the texts tell the two apart.
        EXPECT_EQ(result.status, 20);
        if (c.json)
            EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        else
            EXPECT_EQ(reportTexts(result.out).back(), c.out);
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        const auto commands = logger.commands();
        EXPECT_EQ(std::any_of(commands.begin(), commands.end(),
                              [](const std::string& command) {
                                  return command.find("cBL_START_APPLICATION") != std::string::npos;
                              }),
                  c.startSent);
        const PortHandle reopened = openComPort(logger.port(), 9600); // not left open or locked
        EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
        closeComPort(reopened);
    }
}

struct BootloaderCase {
    const char* name;
    std::vector<std::string> simArgs;
    // The case then gives the simulator and the updater an image file of its own instead of the
    // built-in image.
    bool useFirstGenerationImage;
    const char* informationBlockRequest; // nullptr: no device info at all
};

void PrintTo(const BootloaderCase& c, std::ostream* os) {
    *os << c.name;
}

class BootloaderGeneration : public ::testing::TestWithParam<BootloaderCase> {};

TEST_P(BootloaderGeneration, UpdatesThroughItsOwnAddressing) {
    const BootloaderCase& c = GetParam();
    TempDir dir;
    CliOptions options;
    // A copy, because the case is const and the first-generation branch adds to it.
    std::vector<std::string> simArgs = c.simArgs;
    SimSettings settings = instantLoggerSettings(simArgs);
    if (c.useFirstGenerationImage) {
        // A first-generation logger reports platform 0, print 0 and update class 26113.
        const std::string path = dir.file("gen1.txt");
        std::ofstream file(path);
        file << "bootloader=2\nbootloader version=0\nclass=26113\nversionH=1\nversionL=2\nplatform=0\n"
                "print=0\ndate=01.01.2024 00:00:00\n";
        for (const std::string& line : makeTestImage().lines)
            file << line << '\n';
        // Closed by hand: the text may still be in the stream's buffer, and the path is used from
        // here on while file is in scope.
        file.close();
        // instantLoggerSettings() does not make the settings on this path, so the option is given
        // here.
        simArgs.emplace_back("--instant");
        settings = settingsFromArgs(simArgs, path);
        options.file = path;
        options.fileGiven = true;
    }
    SimulatedLogger logger(settings);
    InProcessUpdater updater;
    options.port = logger.port();
    const UpdaterResult result = updater.run(options);

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(logger.state().updateCompleted);
    const auto commands = logger.commands();
    // Compares the beginning of a command, so a request can be given with its address and without
    // what follows.
    const auto has = [&](const std::string& prefix) {
        return std::any_of(commands.begin(), commands.end(),
                           [&](const std::string& command) { return command.rfind(prefix, 0) == 0; });
    };
    if (c.informationBlockRequest) {
        EXPECT_TRUE(has("cBL_DEVICE_INFO"));
        EXPECT_TRUE(has(c.informationBlockRequest));
    } else {
        // Without device info there is no information block to read either, yet the update class
        // still has to be in the report.
        EXPECT_FALSE(has("cBL_DEVICE_INFO"));
        EXPECT_FALSE(has("cBL_READ_MEMORY"));
        EXPECT_TRUE(
            contains(reportTexts(result.out), "Update class 26113 [" + std::string(className(26113, 0xFFFF)) + "]"));
    }
}

// The information block is asked for at 0x1800 for class 0xC801 and at 0x0060 for 0xC802, and not
// at all for 0xC800, which starts in the bootloader and gets the first-generation image.
INSTANTIATE_TEST_SUITE_P(
    Table, BootloaderGeneration,
    ::testing::Values(BootloaderCase{"C800", {"--start-in-bootloader", "--bl-class", "0xC800"}, true, nullptr},
                      BootloaderCase{"C801", {"--bl-class", "0xC801"}, false, "cBL_READ_MEMORY 0x1800"},
                      BootloaderCase{"C802", {"--bl-class", "0xC802"}, false, "cBL_READ_MEMORY 0x0060"}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace

} // namespace lumbra
