// The read-only look at a logger (info) and the update that skips an up-to-date logger
// (--if-older), with the real lumbra-update-cli against the simulated logger.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/cli/E2eKit.h"

namespace lumbra {

namespace {

// Runs the real command-line program against a simulated logger and checks both what it prints and
// what it asked of the logger. Each test with a logger builds a TracedLogger, passes its port to
// runCliProgram, and then compares status and output with the expected text. The simulator's trace
// file and its state show whether the bootloader was entered or a program arrived, which the
// printed text alone could not prove. A file that cannot be opened reads as empty text here, so a
// missing trace looks like one without requests.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The requests the simulator wrote to its trace.
struct TracedLogger {
    explicit TracedLogger(std::vector<std::string> simArgs) {
        // The trace option goes after the case's own arguments, so a case lists only what differs
        // about its logger.
        simArgs.insert(simArgs.end(), {"--trace", dir.file("trace.jsonl")});
        logger = std::make_unique<SimulatedLogger>(loggerSettings(simArgs));
    }
    std::string trace() const { return fileText(dir.file("trace.jsonl")); }
    // The closing quote is part of the search text, so a command whose name merely starts the same
    // way does not count.
    bool traced(const std::string& command) const {
        return trace().find("\"command\":\"" + command + "\"") != std::string::npos;
    }

    // Declared before the logger: members are destroyed in reverse order, so the simulator goes
    // first and its trace directory outlives it.
    TempDir dir;
    std::unique_ptr<SimulatedLogger> logger;
};

struct InfoCase {
    const char* name;
    std::vector<std::string> simArgs;
    const char* logger;     // the line about the logger, after the port
    const char* comparison; // the line about the image
    const char* jsonParts;  // in the --json object
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class Info : public ::testing::TestWithParam<InfoCase> {};

TEST_P(Info, IdentifiesWithoutEnteringTheBootloader) {
    const InfoCase& c = GetParam();
    TracedLogger sim(c.simArgs);
    TempDir config;
    const std::string port = sim.logger->port();
    const UpdaterResult text = runCliProgram({"info", "-p", port}, config.file("none"));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "Logger on \"" + port + "\": " + c.logger + "\nImage Lumbra V1.16: " + c.comparison + "\n");

    const UpdaterResult json = runCliProgram({"info", "--json", "-p", port}, config.file("none"));
    EXPECT_EQ(json.status, 0) << json.err;
    // A position of 0 means the output starts with this text; the comparison stops before the
    // timestamp's value, which differs on each run.
    EXPECT_EQ(json.out.rfind("{\"type\":\"info\",\"timestamp\":\"", 0), 0u) << json.out;
    EXPECT_NE(json.out.find(c.jsonParts), std::string::npos) << json.out;

    // This request must be in the trace, which also proves that the trace was written; without it
    // the next check would pass on an empty file.
    EXPECT_TRUE(sim.traced("cFC_IDENTIFY")) << sim.trace();
    EXPECT_FALSE(sim.traced("cFC_ENTER_BOOTLOADER")) << sim.trace();
    EXPECT_TRUE(sim.logger->state().program.empty());
}

// The version argument holds the major number in its high byte and the minor in its low byte,
// printed in decimal with two digits: 0x0105 is 1.05, and 0x0120 is 1.32 because 0x20 is 32.
INSTANTIATE_TEST_SUITE_P(
    Table, Info,
    ::testing::Values(
        InfoCase{
            "SameVersion",
            {},
            "application Lumbra (class 26151), version 1.16",
            "the logger runs the same version",
            "\"logger\":{\"running\":\"application\",\"class\":26151,\"className\":\"Lumbra\",\"version\":\"1.16\"},"
            "\"image\":{\"source\":1,\"name\":\"Lumbra\",\"class\":26151,\"version\":\"1.16\"},\"comparison\":"
            "\"same\""},
        InfoCase{"OlderVersion",
                 {"--app-version", "0x0105"},
                 "application Lumbra (class 26151), version 1.05",
                 "the logger runs an older version; an update installs the image",
                 "\"comparison\":\"older\""},
        InfoCase{"NewerVersion",
                 {"--app-version", "0x0120"},
                 "application Lumbra (class 26151), version 1.32",
                 "the logger runs a newer version",
                 "\"comparison\":\"newer\""},
        InfoCase{"Bootloader",
                 {"--start-in-bootloader"},
                 "bootloader BL3 (class 51202), version 0.00",
                 "the logger is in its bootloader; an update completes it",
                 "\"running\":\"bootloader\",\"class\":51202,\"className\":\"BL3\""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(InfoFailure, PortReasonAndExitCode) {
    TempDir config;
    const UpdaterResult result = runCliProgram({"info", "-p", "/dev/lumbra-no-such-port"}, config.file("none"));
    EXPECT_EQ(result.status, 10);
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_EQ(result.err,
              "lumbra-update-cli: Aborted because serial port \"/dev/lumbra-no-such-port\" is not ready!\n"
              "lumbra-update-cli: /dev/lumbra-no-such-port: no such device (open: No such file or directory). Is the "
              "logger plugged in? \"lumbra-update-cli list\" shows the serial ports present.\n");
}

TEST(IfOlder, SkipsALoggerThatIsUpToDate) {
    // 0x0110 is version 1.16, equal to the image's, so this covers the boundary where the versions
    // match and not a newer logger.
    TracedLogger sim({"--app-version", "0x0110"});
    TempDir config;
    const UpdaterResult result = runCliProgram({"--yes", "--if-older", "-p", sim.logger->port()}, config.file("none"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "lumbra-update-cli: \"" + sim.logger->port() +
                              "\": already up to date (application Lumbra (class 26151), version 1.16; image Lumbra "
                              "V1.16)\n");
    EXPECT_FALSE(sim.traced("cFC_ENTER_BOOTLOADER")) << sim.trace();
    EXPECT_TRUE(sim.logger->state().program.empty());
}

TEST(IfOlder, UpdatesAnOlderLogger) {
    TracedLogger sim({"--app-version", "0x0105"});
    TempDir config;
    const UpdaterResult result =
        runCliProgram({"--yes", "--if-older", "-q", "-p", sim.logger->port()}, config.file("none"));
    EXPECT_EQ(result.status, 0) << result.err;
    // Only the last report is compared; the simulator's own state then confirms that the image
    // really arrived.
    EXPECT_EQ(reportTexts(result.out).back(), "Update Lumbra V1.16 succesfully completed.");
    EXPECT_TRUE(sim.logger->holdsBuiltInImage());
}

} // namespace

} // namespace lumbra
