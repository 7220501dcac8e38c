// lumbra-update-cli verify against the simulated logger through a real pseudo-terminal:
// what it reports and exits with, where it leaves the logger, and that the logger's memory
// is the same before and after.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "tests/cli/E2eKit.h"

namespace lumbra {

namespace {

// Drives verify runs against simulated loggers and compares the logger's state before and after
// each one. Table cases run the updater inside the test process, so its descriptors can be counted
// there; the last two tests start the real program and check its JSON summary and its refusal of
// options. A case's logger may start from the built-in image, from that image with one bit
// flipped, or from the memory an interrupted update left behind. The state before is taken after
// any preparing update, so only the verify's own requests are judged.
CliOptions verifyOptions(const std::string& port) {
    CliOptions options;
    options.command = CliCommand::verify;
    options.port = port;
    return options;
}

// The memory of a logger whose power went at the 200th request of an update.
Memory cutOffMemory() {
    SimulatedLogger logger(instantLoggerSettings({"--power-cut-at", "200"}));
    CliOptions options = verifyOptions(logger.port());
    options.command = CliCommand::update;
    options.yes = true;
    InProcessUpdater().run(options);
    // An ASSERT does not compile in a function that returns a value, so a cut that never came is
    // recorded as a failure and the memory is returned all the same.
    EXPECT_TRUE(logger.state().poweredOff);
    return logger.state().program;
}

// File descriptors of this process open on path (also once a hang-up removed it).
int descriptorsOn(const std::string& path) {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (const dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating zero, so the text is built from the returned length.
        // Entries that are no links, such as "." and "..", give -1 and become an empty text, which
        // matches no real path.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        const std::string text = n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
        count += text == path || text == path + " (deleted)" ? 1 : 0;
    }
    closedir(fds);
    return count;
}

// The memory of the built-in image with one byte of the vector table's block changed: the
// bootloader keeps the logger (the block is not the image's), and the verify reads it there.
Memory withVectorTableByteChanged(size_t byte) {
    Memory memory = builtInImageMemory();
    // Flipping the lowest bit makes the byte differ whatever its value was. The index counts
    // within the block, where 63 is the last byte.
    memory.at(cVectorBlock)[byte] ^= 0x01;
    return memory;
}

struct VerifyCase {
    const char* name;
    // A function rather than ready settings: the table is built at program start, while
    // cutOffMemory runs a whole simulated update and should do so only inside its own test.
    std::function<SimSettings()> logger;
    bool updateFirst;
    int status;
    std::vector<std::string> reports; // among the report lines, in this order
    SimMode modeAfter;
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyCommand : public ::testing::TestWithParam<VerifyCase> {};

// Runs one table row: an optional update, then the verify, then checks on the reports, the memory,
// the requests, the final mode and the open descriptors.
TEST_P(VerifyCommand, ReportsAndLeavesTheMemoryAsItWas) {
    const VerifyCase& c = GetParam();
    SimulatedLogger logger(c.logger());
    if (c.updateFirst) {
        CliOptions update = verifyOptions(logger.port());
        update.command = CliCommand::update;
        update.yes = true;
        // Without a completed update the comparison that follows would mean nothing, so the test
        // stops here.
        ASSERT_EQ(InProcessUpdater().run(update).status, 0);
    }
    const SimState before = logger.state();
    const int simulatorsOwn = descriptorsOn(logger.port()); // the simulator holds the line open
    // Named so that it outlives the run: the descriptor count at the end is taken while this
    // object still exists, and its destruction cannot be what closed the port.
    InProcessUpdater verifier;
    const UpdaterResult result = verifier.run(verifyOptions(logger.port()));

    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    const std::vector<std::string> texts = withoutProgress(reportTexts(result.out));
    auto at = texts.begin();
    for (const std::string& report : c.reports) {
        // Each search starts at the previous match, which enforces the order. In OneBlockChanged
        // the second "Class 26151 [Lumbra]" must come after "Start the application again", so the
        // identification at the beginning cannot stand in for it.
        at = std::find(at, texts.end(), report);
        ASSERT_NE(at, texts.end()) << "no \"" << report << "\" in order in\n" << result.out;
    }
    // back() needs a non-empty list. Every row expects at least one report, and the loop has
    // returned already if one was not found.
    EXPECT_NE(result.err.find("Notice: " + texts.back()), std::string::npos) << result.err;

    const SimState after = logger.state();
    EXPECT_EQ(after.program, before.program) << "verify changed the logger's memory";
    // The request log also holds those of a preparing update; skipping the earlier count leaves
    // the verify's own.
    const std::vector<SeenRequest> requests(after.requests.begin() + before.requests.size(), after.requests.end());
    // rfind with position 0 tests only the start of the text, so no request may begin with "data"
    // or "cBL_ERASE".
    for (const SeenRequest& request : requests)
        EXPECT_TRUE(request.command.rfind("data", 0) != 0 && request.command.rfind("cBL_ERASE", 0) != 0)
            << request.command;
    EXPECT_EQ(after.mode, c.modeAfter);
    if (c.modeAfter == SimMode::application && !after.hungUp) {
        EXPECT_EQ(requests.back().command, "cFC_IDENTIFY");
        EXPECT_TRUE(requests.back().answered) << "the application answers again";
    }
    // After a preparing update the flag may already be set, so this check bears only on rows
    // without one.
    EXPECT_FALSE(after.updateCompleted && !c.updateFirst) << "a verify completes no update";
    // After a hang-up the simulator's own descriptor must be gone too, hence 0; otherwise the
    // count must be back to what it was before the verify.
    EXPECT_EQ(descriptorsOn(logger.port()), after.hungUp ? 0 : simulatorsOwn) << "the updater closed the port";
}

// Block numbers count 64-byte blocks: 0x0150 * 64 = 0x05400 and 0x03DF * 64 = 0x0F7C0. Status 0
// means equal, 50 different, 51 a bootloader that cannot read its memory, and 11 a lost port.
const VerifyCase cVerifyCases[] = {
    {"EqualAfterAnUpdate",
     [] { return instantLoggerSettings(); },
     true,
     0,
     {"Verify Lumbra V1.16, A9b, BL3.0", "Blocks read: 514", "Start the application again", "Class 26151 [Lumbra]",
      "Verify Lumbra V1.16: the logger's memory equals the image."},
     SimMode::application},
    {"OneBlockChanged",
     [] {
         return loggerWith(builtInImageMemory(), {"--alter-block", "0x0150"});
     },
     false,
     50,
     {"Class 26151 [Lumbra]", "Block 0x0150 at 0x05400 differs from the image", "Blocks read: 514",
      "Blocks that differ from the image: 1", "Start the application again", "Class 26151 [Lumbra]",
      "The logger's memory differs from the image: an update will mend it."},
     SimMode::application},
    {"LastByteOfABlockChanged",
     [] { return loggerWith(withVectorTableByteChanged(63)); },
     false,
     50,
     {"Class 51202 [BL3]", "Block 0x03DF at 0x0F7C0 differs from the image", "Blocks read: 514",
      "Blocks that differ from the image: 1", "The logger's memory differs from the image: an update will mend it."},
     SimMode::bootloader},
    {"MiddleByteOfABlockChanged",
     [] { return loggerWith(withVectorTableByteChanged(31)); },
     false,
     50,
     {"Class 51202 [BL3]", "Block 0x03DF at 0x0F7C0 differs from the image", "Blocks read: 514",
      "Blocks that differ from the image: 1", "The logger's memory differs from the image: an update will mend it."},
     SimMode::bootloader},
    {"CutOffByAPowerCut",
     [] { return loggerWith(cutOffMemory()); },
     false,
     50,
     {"Class 51202 [BL3]", "Verify Lumbra V1.16, A9b, BL3.0", "Blocks read: 514",
      "The logger's memory differs from the image: an update will mend it."},
     SimMode::bootloader},
    {"FirstGenerationBootloader",
     [] {
         // 0xC800 is the 51200 of the expected class line. No "Blocks read" line is expected, as
         // this bootloader offers no memory read.
         return instantLoggerSettings({"--bl-class", "0xC800", "--start-in-bootloader"});
     },
     false,
     51,
     {"Class 51200 [BL]", "This logger's bootloader cannot read its memory: it cannot be verified."},
     SimMode::bootloader},
    {"UnpluggedWhileReading",
     [] {
         return loggerWith(builtInImageMemory(), {"--hangup-mid", "100"});
     },
     false,
     11,
     {"Verify Lumbra V1.16, A9b, BL3.0", "Aborted because error when reading/writing to serial port!"},
     SimMode::bootloader},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, VerifyCommand, ::testing::ValuesIn(cVerifyCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The real program: no question, the verify's JSON summary, and the logger running again.
TEST(VerifyProgram, JsonSummaryOfAnAlteredBlock) {
    TempDir config;
    // This is the block of the vector table cases, but altered by the simulator's option: here the
    // application is expected to be identified first and to run again afterwards.
    SimulatedLogger logger(loggerWith(builtInImageMemory(), {"--alter-block", "0x03DF"}));
    const UpdaterResult result = runCliProgram({"verify", "--json", "-p", logger.port()}, config.file("none"));

    EXPECT_EQ(result.status, 50) << result.err;
    // Takes the last summary in the output. If there is none, rfind gives npos and substr throws,
    // which fails the test.
    const std::string summary = result.out.substr(result.out.rfind("{\"type\":\"summary\""));
    // These are plain substring checks, so the order of members inside "verify" counts as well.
    // The differing block is given as a decimal byte address: 0x03DF * 64 = 63424.
    for (const char* member :
         {"\"outcome\":\"failed\"", "\"exitStatus\":50", "\"failureCode\":50", "\"applicationClass\":26151",
          "\"bootloaderClass\":51202", "\"classAfterUpdate\":null", "\"classAfterVerify\":26151",
          "\"image\":{\"source\":1,",
          "\"verify\":{\"blocksRead\":514,\"blocksDiffering\":1,\"blocksUnreadable\":0,\"firstDiffering\":[63424],"
          "\"firstUnreadable\":[]}",
          "\"restarts\":0"})
        EXPECT_NE(summary.find(member), std::string::npos) << member << " in " << summary;
    EXPECT_EQ(logger.state().mode, SimMode::application);
}

TEST(VerifyProgram, RefusesTheUpdateOnlyOptions) {
    TempDir config;
    for (const char* option : {"--yes", "--format-memory", "--if-older"}) {
        // One option per run, so each must be refused by itself. No simulator is started: the
        // expected status 2 and message concern the arguments, not the port.
        const UpdaterResult result = runCliProgram({"verify", option, "-p", "ttyNone"}, config.file("none"));
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(std::string(option) + ": not an option of the verify command"), std::string::npos)
            << result.err;
    }
}

} // namespace

} // namespace lumbra
