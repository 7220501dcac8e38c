// The real lumbra-update-cli program against the simulated logger, on the real clock.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>

#include "base/JsonText.h"
#include "link/uRS232.h"
#include "tests/cli/E2eKit.h"

namespace lumbra {

namespace {

using namespace std::chrono_literals;

// Blocks until the simulator has taken that many records or 20 seconds have passed, and hands on
// the result of the wait, so a caller has to check it before relying on the progress.
bool programmedAtLeast(SimulatedLogger& logger, size_t records) {
    return logger.engine().waitFor([&](const SimState& s) { return s.programOrder.size() >= records; }, 20s);
}

TEST(CliProgram, UpdatesTheBuiltInImage) {
    // The path config.file("none") is never created here, so the program finds no settings file
    // and runs outside the internal mode.
    TempDir config;
    SimulatedLogger logger(loggerSettings());
    const UpdaterResult result = runCliProgram({"--yes", "--port", logger.port()}, config.file("none"));

    EXPECT_EQ(result.status, 0) << result.err;
    const auto texts = reportTexts(result.out);
    // Progress lines are taken out before the comparison and one of them is checked on its own
    // below, so this list does not depend on how many steps are printed.
    EXPECT_EQ(withoutProgress(texts), builtInUpdateReport(logger.port()));
    EXPECT_TRUE(contains(texts, "Progress 50%"));
    EXPECT_NE(result.err.find("Notice: Update Lumbra V1.16 succesfully completed."), std::string::npos);
    EXPECT_TRUE(logger.holdsBuiltInImage());
    // Record 0x03DF has to be the last one programmed, as it is in cSmallImageUpdate too. A change
    // in the sending order shows up here even if the memory ends up the same.
    EXPECT_EQ(logger.state().programOrder.back(), 0x03DF);
}

TEST(CliProgram, JsonOutputWithFormat) {
    TempDir config;
    // Unpaced, the first status poll comes at once; a busy block would cost 100 ms each.
    SimulatedLogger logger(loggerSettings({"--format-block-ms", "0"}));
    const UpdaterResult result =
        runCliProgram({"--yes", "--json", "--format-memory", "--port", logger.port()}, config.file("none"));

    EXPECT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::vector<std::string> objects;
    for (std::string line; std::getline(lines, line);)
        objects.push_back(line);
    // Stops the test here if there are too few lines, because front and at(1) are read below.
    ASSERT_GE(objects.size(), 2u);
    for (const std::string& object : objects) {
        EXPECT_EQ(object.front(), '{') << object;
        EXPECT_EQ(object.back(), '}') << object;
    }
    // The time stamp cannot be known beforehand, so it is cut out of the line itself: the text up
    // to its opening quote is 29 characters long, and a stamp such as 2024-01-02T03:04:05+00:00
    // takes 25. The remaining members are compared exactly, in their order. A new member before
    // the stamp would shift the offset.
    EXPECT_EQ(objects.front(), R"({"type":"start","timestamp":")" + objects.front().substr(29, 25) +
                                   R"(","protocol":1,"program":"lumbra-update-cli","version":")" LUMBRA_VERSION
                                   R"(","command":"update","port":")" +
                                   logger.port() + R"(","latencyTimerMs":null})");
    const std::string& firstReport = objects.at(1);
    // The back references require the clock time in "time" to be the one in "timestamp": 12-30-05
    // goes only with T12:30:05. The raw string needs its own delimiter because the pattern
    // contains a closing parenthesis followed by a quote, which would end a plain one.
    static const std::regex cStamped(
        R"re(^\{"type":"report","time":"(\d\d)-(\d\d)-(\d\d)","timestamp":"\d{4}-\d\d-\d\dT\1:\2:\3[+-]\d\d:\d\d",.*)re");
    EXPECT_TRUE(std::regex_match(firstReport, cStamped)) << firstReport;
    EXPECT_NE(firstReport.find("\"text\":\"Start at serial port \\\"" + logger.port() + "\\\"\""), std::string::npos)
        << firstReport;
    // The typed events: the identity before the update, the progress rising to 100.
    std::vector<std::string> identities;
    std::vector<int> progress;
    for (const std::string& object : objects) {
        // A line that does not parse becomes a null value, from which the readers below get
        // nothing, so it counts as no event instead of ending the test.
        const Json event = parseJson(object).value_or(Json());
        if (jsonString(event, "type") == "identity")
            identities.push_back(jsonString(event, "applicationClassName") + " " +
                                 jsonString(event, "applicationVersion") + " " +
                                 jsonString(event, "bootloaderClassName"));
        if (jsonString(event, "type") == "progress")
            progress.push_back(static_cast<int>(jsonNumber(event, "percent").value_or(-1)));
    }
    ASSERT_FALSE(identities.empty());
    // This finds an identity that has no bootloader class yet. The last one has to start with the
    // same class and version and be longer, so the bootloader's class was added without losing the
    // application's.
    EXPECT_NE(std::find(identities.begin(), identities.end(), "Lumbra 1.16 "), identities.end());
    EXPECT_EQ(identities.back().rfind("Lumbra 1.16 ", 0), 0u) << identities.back();
    EXPECT_GT(identities.back().size(), std::string("Lumbra 1.16 ").size()) << "the bootloader's class";
    ASSERT_GE(progress.size(), 10u);
    // is_sorted accepts equal neighbours, so 10, 20, 20 would pass it; together with adjacent_find
    // the values have to rise strictly.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end()) << "each step once";
    EXPECT_EQ(progress.back(), 100);
    const std::string& summary = objects.back();
    // Looks for each member on its own, so the order inside the summary is left open. Of
    // durationSeconds only the name is checked, since its value differs from run to run.
    for (const char* member :
         {"\"type\":\"summary\"", "\"outcome\":\"completed\"", "\"exitStatus\":0", "\"failureCode\":null",
          "\"applicationClass\":26151", "\"applicationVersion\":\"1.16\"", "\"bootloaderClass\":51202",
          "\"platform\":16", "\"platformName\":\"F5328 B\"", "\"print\":18", "\"info\":1", "\"updateClass\":26151",
          "\"classAfterUpdate\":26151", "\"source\":1", "\"version\":\"1.16\"", "\"restarts\":0",
          "\"durationSeconds\":", "\"protocol\":1", "\"result\":\"Update Lumbra V1.16 succesfully completed.\""})
        EXPECT_NE(summary.find(member), std::string::npos) << member << " in " << summary;
    // Had each of the 1024 blocks cost a busy poll of 100 ms, the format alone would add about 102
    // seconds; this is why the simulator runs with a block time of 0.
    EXPECT_EQ(logger.state().formattedBlocks.size(), 1024u);
}

TEST(CliProgram, CtrlCCancelsAndReleasesThePort) {
    TempDir config;
    SimulatedLogger logger(loggerSettings());
    const UpdaterResult result = runCliProgram({"--yes", "--port", logger.port()}, config.file("none"), [&](pid_t pid) {
        // Waiting for 50 records puts the signal in the middle of the programming, after the
        // bootloader entry. The assertion leaves only this lambda: if the wait fails, no signal is
        // sent, and the exit status checked below shows it.
        ASSERT_TRUE(programmedAtLeast(logger, 50));
        kill(pid, SIGINT);
    });

    EXPECT_EQ(result.status, 20) << result.err;
    // The cancel text has to be the last report line, so nothing may be reported after it.
    EXPECT_EQ(reportTexts(result.out).back(), "Process cancelled!");
    EXPECT_NE(result.err.find("Notice: Process cancelled!"), std::string::npos);
    EXPECT_NE(result.err.find("lumbra-update-cli: cancelled: the logger stays in its bootloader until an update "
                              "completes; run the update again to complete it.\n"),
              std::string::npos)
        << result.err;
    EXPECT_LT(logger.state().programOrder.size(), 514u);
    // runCliProgram has waited for the program's exit, so a failure to open the port now would
    // mean that the run left it in an unusable state.
    const PortHandle reopened = openComPort(logger.port(), 9600);
    EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
    closeComPort(reopened);
}

// One command line that has to be refused. internalMode decides whether the settings file is
// written first, and message may be any part of stderr, so a row can give just the words that
// matter.
struct UsageCase {
    const char* name;
    std::vector<std::string> args; // "PORT" stands for the simulator's port
    bool internalMode;
    int status;
    const char* message; // part of stderr
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// UsageCase. Without it a failed case would be printed as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class CliUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsage, RefusedBeforeThePortIsTouched) {
    const UsageCase& c = GetParam();
    TempDir config;
    // Otherwise the folder "home" is not created and the program starts without settings.
    if (c.internalMode)
        enableInternalMode(config.file("home"));
    // The simulator runs for every row, including those that name no port, because the check at
    // the end needs its list of received commands.
    SimulatedLogger logger(loggerSettings());
    std::vector<std::string> args = c.args;
    // The port is known only once the simulator runs, while the table is built before the tests
    // start; the placeholder is therefore replaced here, wherever it stands as a whole argument.
    for (std::string& arg : args)
        if (arg == "PORT")
            arg = logger.port();
    const UpdaterResult result = runCliProgram(args, config.file("home"));

    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A refusal goes to stderr alone. A report line on stdout would mean that the run had already
    // begun.
    EXPECT_TRUE(result.out.empty()) << result.out;
    // Not even a wake frame may have reached the logger.
    EXPECT_TRUE(logger.commands().empty());
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores. The row with two internal options passes them in the reverse of the order in
// the message, so that order does not come from the command line. In the internal mode a format
// still needs --yes, while updateFromFile gets through without it. The 100000000000000000000 row
// is too large for a 64-bit integer and still has to get the ordinary range message.
INSTANTIATE_TEST_SUITE_P(
    Table, CliUsage,
    ::testing::Values(
        UsageCase{"NoPort", {"--yes"}, false, 2, "--port"},
        UsageCase{"InternalOptionOutsideInternalMode",
                  {"--yes", "--no-check-class", "--info-only", "--port", "PORT"},
                  false,
                  2,
                  "--info-only, --no-check-class: available in the internal service mode only"},
        UsageCase{"FileOutsideInternalMode", {"--file", "/tmp/x", "--port", "PORT"}, false, 2, "--file"},
        UsageCase{"NoTerminalNoYes", {"--port", "PORT"}, false, 2, "pass --yes"},
        UsageCase{"FormatNeedsConfirmationToo", {"--format-memory", "--port", "PORT"}, true, 2, "pass --yes"},
        UsageCase{"UnloadableFile",
                  {"--file", "/nonexistent/image.txt", "--port", "PORT"},
                  true,
                  2,
                  "cannot load the image file \"/nonexistent/image.txt\""},
        UsageCase{"NegativeRestarts",
                  {"--yes", "--max-restarts", "-1", "--port", "PORT"},
                  false,
                  2,
                  "lumbra-update-cli: --max-restarts: \"-1\" is not a whole number from 0 to 1000\n"},
        UsageCase{
            "TooManyRestarts",
            {"--yes", "--max-restarts", "100000000000000000000", "--port", "PORT"},
            false,
            2,
            "lumbra-update-cli: --max-restarts: \"100000000000000000000\" is not a whole number from 0 to 1000\n"},
        UsageCase{"UnknownOption",
                  {"--yes", "--bogus", "-p", "PORT"},
                  false,
                  2,
                  "lumbra-update-cli: unknown argument --bogus\n"},
        UsageCase{"PortWithoutValue", {"--yes", "--port"}, false, 2, "lumbra-update-cli: --port needs a value\n"},
        UsageCase{"UpdateOptionWithInfo",
                  {"info", "--yes", "-p", "PORT"},
                  false,
                  2,
                  "lumbra-update-cli: --yes: not an option of the info command"},
        UsageCase{"EmptyPort", {"--yes", "--port", ""}, false, 2, "lumbra-update-cli: --port: the value is empty\n"},
        UsageCase{"PortGivenTwice",
                  {"--yes", "-p", "PORT", "--port", "PORT"},
                  false,
                  2,
                  "lumbra-update-cli: --port: given more than once\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CliProgram, Version) {
    TempDir config;
    // Needs neither a port nor --yes, and no simulator is started.
    const UpdaterResult result = runCliProgram({"--version"}, config.file("none"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "lumbra-update-cli " LUMBRA_VERSION "\n");
}

TEST(CliProgram, ExplicitUpdatePortFromTheEnvironmentAndQuietLeavesOutProgress) {
    TempDir config;
    SimulatedLogger logger(loggerSettings());
    ProgramLaunch launch;
    // environmentWith has removed any LUMBRA_PORT of the tester, so this entry is the only one the
    // program sees.
    launch.env = {"LUMBRA_PORT=" + logger.port()};
    const UpdaterResult result = runCliProgram({"update", "--yes", "-q"}, config.file("none"), {}, launch);

    EXPECT_EQ(result.status, 0) << result.err;
    // The output is compared without withoutProgress, so a single progress line in spite of -q
    // would fail here.
    EXPECT_EQ(reportTexts(result.out), builtInUpdateReport(logger.port()));
    EXPECT_TRUE(logger.holdsBuiltInImage());
}

TEST(CliProgram, AClosedStdoutDoesNotEndTheRun) {
    TempDir config;
    SimulatedLogger logger(loggerSettings());
    ProgramLaunch launch;
    // bash takes the first argument after the command text as $0, which is the updater's path, and
    // the rest as "$@". head leaves after one line, so the updater's later writes meet a closed
    // pipe. PIPESTATUS[0] passes on the updater's exit status; without it the shell would return
    // that of head.
    launch.prefix = {"bash", "-c", "\"$0\" \"$@\" | head -1; exit ${PIPESTATUS[0]}"};
    const UpdaterResult result = runCliProgram({"--yes", "-p", logger.port()}, config.file("none"), {}, launch);

    EXPECT_EQ(result.status, 0) << result.err;
    // Only the line that head let through arrives. Stderr does not go through the pipe, so the
    // closing notice is still there to show that the run reached its end.
    EXPECT_EQ(reportTexts(result.out), std::vector<std::string>{"Start at serial port \"" + logger.port() + "\""});
    EXPECT_NE(result.err.find("Notice: Update Lumbra V1.16 succesfully completed."), std::string::npos);
    EXPECT_TRUE(logger.state().updateCompleted);
}

// The small test image through the real program in internal mode, JSON output.
UpdaterResult updateFromFile(const SimulatedLogger& logger, const ImageFiles& files, const TempDir& config) {
    // --file is refused outside the internal mode, so the settings have to be written first. No
    // --yes is passed, because an update in this mode asks nothing unless the memory is to be
    // formatted.
    enableInternalMode(config.file("home"));
    return runCliProgram({"--json", "--file", files.imagePath, "--port", logger.port()}, config.file("home"));
}

// The requests of an update of the small test image that needs no retry.
const std::vector<std::string> cSmallImageUpdate = {"wake",
                                                    "wake",
                                                    "cFC_IDENTIFY",
                                                    "cFC_ENTER_BOOTLOADER",
                                                    "cFC_IDENTIFY",
                                                    "cFC_IDENTIFY",
                                                    "cBL_DEVICE_INFO 0x0000",
                                                    "cBL_READ_MEMORY 0x0060",
                                                    "cBL_ERASE 0x0000",
                                                    "data 0x0110",
                                                    "data 0x0111",
                                                    "data 0x0112",
                                                    "data 0x03FE",
                                                    "data 0x03DF",
                                                    "cBL_START_APPLICATION 0x0000",
                                                    "cFC_IDENTIFY"};

// A small image on a paced line with the logger's default processing times, on the real
// clock: every request goes out once (no retry, no restart), and the identify after the
// start record is answered at the first attempt.
TEST(CliProgram, PacedUpdateNeedsNoRetry) {
    TempDir config;
    const ImageFiles files;
    // The simulator is set up with the same image file that the updater sends.
    SimulatedLogger logger(settingsFromArgs({"--pace"}, files.imagePath));
    const UpdaterResult result = updateFromFile(logger, files, config);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"restarts\":0"), std::string::npos) << result.out;
    // The whole list is compared, so a repeated, missing or reordered request fails the test even
    // if the update succeeds.
    EXPECT_EQ(logger.commands(), cSmallImageUpdate);
    const SimState state = logger.state();
    // Has to stop the test on a mismatch, because the lines below use index 4 and the last
    // element.
    ASSERT_EQ(state.requests.size(), cSmallImageUpdate.size());
    // Index 4 is the identify sent right after cFC_ENTER_BOOTLOADER. It stays unanswered and index
    // 5 asks again, which is why cSmallImageUpdate holds two of them in a row there.
    EXPECT_FALSE(state.requests[4].answered) << "the bootloader was still starting";
    EXPECT_TRUE(state.requests.back().answered);
    EXPECT_TRUE(state.updateCompleted);
}

// Whatever the logger sends back to a wake frame is thrown away before the next exchange
// (read as the identify answer, an echo of the wake frame passes its CRC check as class 0).
TEST(CliProgram, WakeAnswersAreThrownAway) {
    // Each kind of answer gets its own simulator and settings folder, so the second round starts
    // from a logger that has not been updated.
    for (const char* answer : {"echo", "garbage"}) {
        SCOPED_TRACE(answer);
        TempDir config;
        const ImageFiles files;
        SimulatedLogger logger(settingsFromArgs({"--wake-answer", answer}, files.imagePath));
        const UpdaterResult result = updateFromFile(logger, files, config);

        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("\"restarts\":0"), std::string::npos) << result.out;
        // Bytes left over from a wake answer would be taken for the answer to the first identify
        // and change what is sent next; the same list as on a quiet line shows that they were
        // dropped.
        EXPECT_EQ(logger.commands(), cSmallImageUpdate);
        const SimState state = logger.state();
        ASSERT_GE(state.requests.size(), 2u);
        // Without this check the test would also pass if the simulator had sent nothing back to
        // the wake frames.
        EXPECT_TRUE(state.requests[0].answered && state.requests[1].answered) << "the wake frames were answered";
    }
}

// An image file whose one data record has 16 bytes: the update and the verify refuse it with
// a text and an exit status of their own. The logger hears the wake frames only: no identify,
// no bootloader entry, no erase.
TEST(CliProgram, ImageWithoutADataRecordIsRefusedBeforeTheBootloaderEntry) {
    const char* const refused = "Aborted because the image holds no data record!";
    // The empty list stands for an update, which is what the program does when no command is
    // named.
    for (const std::vector<std::string>& command : {std::vector<std::string>{}, std::vector<std::string>{"verify"}}) {
        SCOPED_TRACE(command.empty() ? "update" : "verify");
        TempDir config;
        enableInternalMode(config.file("home"));
        const std::string path = config.file("empty.hex");
        writeImageFile(path, makeImageWithoutData());
        SimulatedLogger logger(loggerSettings());
        std::vector<std::string> args = command;
        // The command has to come first, so the options are appended behind it.
        args.insert(args.end(), {"--json", "--file", path, "--port", logger.port()});
        const UpdaterResult result = runCliProgram(args, config.file("home"));

        EXPECT_EQ(result.status, 48) << result.err;
        EXPECT_NE(result.err.find(std::string("Notice: ") + refused), std::string::npos) << result.err;
        // Takes the output from the start of the last summary object to its end; the line end that
        // follows is white space to the parser. If there is no summary, rfind gives npos and
        // substr throws, which fails the test.
        const Json summary = parseJson(result.out.substr(result.out.rfind("{\"type\":\"summary\""))).value_or(Json());
        EXPECT_EQ(jsonString(summary, "outcome"), "failed");
        // The same code has to appear as the process status, as exitStatus and as failureCode.
        // jsonNumber yields a floating-point value, hence 48.0.
        EXPECT_EQ(jsonNumber(summary, "exitStatus"), 48.0);
        EXPECT_EQ(jsonNumber(summary, "failureCode"), 48.0);
        EXPECT_EQ(jsonString(summary, "result"), refused);
        EXPECT_EQ(jsonString(summary, "status"), refused);
        EXPECT_EQ(logger.commands(), (std::vector<std::string>{"wake", "wake"}));
        // Still in the application, the logger can go on working; a bootloader entry would have
        // left it waiting for an update.
        EXPECT_EQ(logger.state().mode, SimMode::application);
    }
}

TEST(CliProgram, InternalModeAcceptsItsOptionsWithoutAQuestion) {
    TempDir config;
    enableInternalMode(config.file("home"));
    // Class 26152 differs from the 26151 of the built-in image, so a run that checked the class
    // would not get as far as the text expected below.
    SimulatedLogger logger(loggerSettings({"--info-class", "26152"}));
    const UpdaterResult result =
        runCliProgram({"--info-only", "--no-check-class", "--port", logger.port()}, config.file("home"));

    // The image fits only because the class is not checked; the run then stops at the info.
    EXPECT_EQ(result.status, 70) << result.err;
    EXPECT_EQ(reportTexts(result.out).back(), "Only read update info!");
    // Nothing was programmed, so the run stopped before it wrote to the logger's memory.
    EXPECT_TRUE(logger.state().program.empty());
}

} // namespace

} // namespace lumbra
