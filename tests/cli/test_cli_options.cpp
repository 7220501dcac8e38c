// The updater's command line refused before anything is opened: each value checked, each
// error in the program's words.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace lumbra {

namespace {

// An empty status means that the options were accepted and the program would go on; a number is
// the exit status to end with.
struct Parsed {
    std::optional<int> status;
    std::string err;
    CliOptions options;
};

Parsed parse(std::vector<std::string> args) {
    // The program name goes in front before the pointers are taken: argv points into args, and an
    // insert afterwards could move the strings.
    args.insert(args.begin(), "lumbra-update-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    Parsed parsed;
    std::ostringstream err;
    // parseCliOptions writes its errors to std::cerr, so its buffer is swapped for the call. It
    // must be put back before err goes out of scope, or cerr would keep a pointer to a destroyed
    // buffer.
    std::streambuf* const saved = std::cerr.rdbuf(err.rdbuf());
    parsed.status = parseCliOptions(static_cast<int>(argv.size()), argv.data(), parsed.options);
    std::cerr.rdbuf(saved);
    parsed.err = err.str();
    return parsed;
}

TEST(CliOptions, ValuesRefusedInTheProgramsWords) {
    // The rows for --max-restarts cover both sides of the range and the form of the number: 1001
    // is one too many, 1e3 is refused although it means 1000, and 99999999999 does not fit a
    // 32-bit int and has to be refused, not wrapped into the range. A second --port is an error
    // even with the same value.
    const struct {
        std::vector<std::string> args;
        const char* message; // the first line on stderr
    } cases[] = {
        {{"-p", "a", "-p", "b"}, "lumbra-update-cli: --port: given more than once"},
        {{"info", "--port", "a", "--port", "a"}, "lumbra-update-cli: --port: given more than once"},
        {{"--port=", "--yes"}, "lumbra-update-cli: --port: the value is empty"},
        {{"verify", "--port="}, "lumbra-update-cli: --port: the value is empty"},
        {{"info", "--port", ""}, "lumbra-update-cli: --port: the value is empty"},
        {{"--yes", "--port"}, "lumbra-update-cli: --port needs a value"},
        {{"--max-restarts=", "-p", "a"}, "lumbra-update-cli: --max-restarts: the value is empty"},
        {{"-p", "a", "--max-restarts", "1001"},
         "lumbra-update-cli: --max-restarts: \"1001\" is not a whole number from 0 to 1000"},
        {{"-p", "a", "--max-restarts", "-1"},
         "lumbra-update-cli: --max-restarts: \"-1\" is not a whole number from 0 to 1000"},
        {{"verify", "-p", "a", "--max-restarts", "1e3"},
         "lumbra-update-cli: --max-restarts: \"1e3\" is not a whole number from 0 to 1000"},
        {{"-p", "a", "--max-restarts", "99999999999"},
         "lumbra-update-cli: --max-restarts: \"99999999999\" is not a whole number from 0 to 1000"},
        {{"-p", "a", "--max-restarts", "2", "--max-restarts", "3"},
         "lumbra-update-cli: --max-restarts: given more than once"},
        {{"-p", "a", "--file", ""}, "lumbra-update-cli: --file: the value is empty"},
        {{"-p", "a", "--bogus"}, "lumbra-update-cli: unknown argument --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed parsed = parse(c.args);
        EXPECT_EQ(parsed.status, 2);
        // Splits stderr at its first line end. The part before it is the message and the part
        // after it has to be exactly the usage hint, so a second error message would fail the row.
        EXPECT_EQ(parsed.err.substr(0, parsed.err.find('\n')), c.message);
        EXPECT_EQ(parsed.err.substr(parsed.err.find('\n') + 1), "Run \"lumbra-update-cli --help\" for the usage.\n");
    }
}

// The limits themselves are taken, and a port name that only looks odd is a port name.
TEST(CliOptions, ValuesAtTheLimitsAreTaken) {
    // Covers both ends of the range, 0 and 1000, and both ways to pass a value, as the next
    // argument and after an equals sign. The port "x=" shows that an equals sign inside a separate
    // value is not taken as a separator.
    const struct {
        std::vector<std::string> args;
        std::string port;
        int maxRestarts;
    } cases[] = {
        {{"-p", "a", "--max-restarts", "0"}, "a", 0},
        {{"--port=ttyUSB0", "--max-restarts=1000"}, "ttyUSB0", 1000},
        {{"verify", "--port", "x=", "--max-restarts", "7"}, "x=", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed parsed = parse(c.args);
        // An empty optional is expected here: any number would mean that the program stops instead
        // of running.
        EXPECT_EQ(parsed.status, std::nullopt) << parsed.err;
        EXPECT_EQ(parsed.options.port, c.port);
        EXPECT_EQ(parsed.options.maxRestarts, c.maxRestarts);
    }
}

} // namespace

} // namespace lumbra
