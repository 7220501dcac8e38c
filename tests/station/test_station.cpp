// Station mode end to end: the real lumbra-update-cli supervising real workers against
// simulated loggers on pseudo-terminals; --watch in process on fake port events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/JsonText.h"
#include "base/OutsideText.h"
#include "link/uRS232.h"
#include "station/Station.h"
#include "station/StationLog.h"
#include "station/StationRunner.h"
#include "station/StationView.h"
#include "station/WorkerProtocol.h"
#include "tests/cli/E2eKit.h"
#include "tests/support/PortDoubles.h"

namespace lumbra {

namespace {

using namespace std::chrono_literals;

bool programmedAtLeast(SimulatedLogger& logger, size_t records) {
    return logger.engine().waitFor([&](const SimState& s) { return s.programOrder.size() >= records; }, 30s);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The results log's JSON lines by port; a line that is not a JSON object fails the test.
std::map<std::string, Json> logRows(const std::string& path) {
    std::map<std::string, Json> rows;
    for (const std::string& line : lines(fileText(path))) {
        const auto row = parseJson(line);
        if (!row || !row->is_object()) {
            ADD_FAILURE() << "not a JSON object: " << line;
            continue;
        }
        rows.emplace(jsonString(*row, "port"), *row);
    }
    return rows;
}

std::vector<std::string> stationArgs(std::vector<std::string> args, const std::vector<SimulatedLogger*>& loggers) {
    args.insert(args.begin(), "station");
    for (SimulatedLogger* logger : loggers) {
        args.push_back("--port");
        args.push_back(logger->port());
    }
    return args;
}

// The worker of a running station that updates port, found by its command line.
pid_t workerOf(pid_t station, const std::string& port) {
    std::istringstream children(
        fileText("/proc/" + std::to_string(station) + "/task/" + std::to_string(station) + "/children"));
    for (pid_t child; children >> child;) {
        std::string commandLine = fileText("/proc/" + std::to_string(child) + "/cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        if (commandLine.find(" --port " + port + " ") != std::string::npos)
            return child;
    }
    return -1;
}

// Waits (up to 30 s) until the value of key in the process's status holds: a stopped worker
// ("State:" T) that holds the interrupt passed on ("ShdPnd:" with its bit).
bool statusShows(pid_t pid, const std::string& key, const std::function<bool(const std::string&)>& holds) {
    for (int k = 0; k < 3000; ++k) {
        std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0 && holds(line.substr(key.size())))
                return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool isStopped(const std::string& state) {
    return state.find('T') != std::string::npos;
}

bool holdsInterrupt(const std::string& pending) {
    return (std::stoull(pending, nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
}

// Calls onExpiry on a thread of its own unless destroyed within limit: it ends a station
// that would otherwise wait for ever, so that its test fails instead of hanging.
class Guard {
public:
    Guard(std::chrono::seconds limit, std::function<void()> onExpiry)
        : thread_([this, limit, onExpiry = std::move(onExpiry)] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, limit, [&] { return over_; }))
                  onExpiry();
          }) {}
    ~Guard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread thread_;
};

void expectPortReopens(const std::string& port) {
    const PortHandle reopened = openComPort(port, 9600);
    EXPECT_NE(reopened, INVALID_HANDLE_VALUE) << port;
    closeComPort(reopened);
}

TEST(Station, UpdatesEveryLoggerAndLogsEachRun) {
    TempDir dir;
    SimulatedLogger a(loggerSettings()), b(loggerSettings()), c(loggerSettings());
    const std::string log = dir.file("results.csv");
    const UpdaterResult result = runCliProgram(
        stationArgs({"--once", "--yes", "--max-parallel", "2", "--log", log}, {&a, &b, &c}), dir.file("none"));

    EXPECT_EQ(result.status, 0) << result.err << result.out;
    for (SimulatedLogger* logger : {&a, &b, &c}) {
        EXPECT_TRUE(logger->holdsBuiltInImage()) << logger->port();
        EXPECT_NE(result.out.find(" " + logger->port() +
                                  ": updated, Lumbra 1.16: Update Lumbra V1.16 succesfully "
                                  "completed."),
                  std::string::npos)
            << result.out;
    }
    EXPECT_NE(result.out.find("Station: 3 updated, 0 not updated"), std::string::npos) << result.out;

    const std::vector<std::string> rows = lines(fileText(log));
    ASSERT_EQ(rows.size(), 4u) << fileText(log);
    EXPECT_EQ(rows[0], csvHeader());
    static const std::regex cRow(
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d),(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d),)"
        R"(([^,]+),,,,Lumbra,1\.16,Lumbra,1\.16,Lumbra,1\.16,Update Lumbra V1\.16 succesfully completed\.,,0,\d+\.\d{3})");
    std::vector<std::pair<std::string, std::string>> spans; // start, end
    for (size_t k = 1; k < rows.size(); ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(rows[k], match, cRow)) << rows[k];
        spans.emplace_back(match[1], match[2]);
    }
    // Two at once: the third run starts once one of the first two has ended.
    std::sort(spans.begin(), spans.end());
    EXPECT_GE(spans[2].first, std::min(spans[0].second, spans[1].second));
}

TEST(Station, AFaultyLoggerFailsOrRecoversWhileTheOthersFinish) {
    const struct {
        const char* name;
        std::vector<std::string> simArgs;
        const char* result;
        int failureCode; // 0: updated
        int restarts;
    } cases[] = {
        {"no answer",
         {"--drop-prob", "1"},
         "Repeat update because communication error! - given up after 5 restarts (failure code 30)",
         30,
         5},
        {"programming error with restart",
         {"--readback-diff", "10"},
         "Update Lumbra V1.16 succesfully completed.",
         0,
         1},
        {"hang-up mid-run",
         {"--hangup-after", "100"},
         "Aborted because error when reading/writing to serial port!",
         11,
         0},
    };
    TempDir dir;
    SimulatedLogger good(loggerSettings());
    std::vector<std::unique_ptr<SimulatedLogger>> faulty;
    std::vector<SimulatedLogger*> all = {&good};
    for (const auto& c : cases) {
        faulty.push_back(std::make_unique<SimulatedLogger>(loggerSettings(c.simArgs)));
        all.push_back(faulty.back().get());
    }
    const std::string log = dir.file("results.jsonl");
    const UpdaterResult result = runCliProgram(stationArgs({"--once", "--yes", "--log", log}, all), dir.file("none"));

    EXPECT_EQ(result.status, 1) << result.err << result.out;
    const auto rows = logRows(log);
    ASSERT_EQ(rows.size(), all.size()) << fileText(log);
    EXPECT_TRUE(good.holdsBuiltInImage());
    EXPECT_EQ(jsonString(rows.at(good.port()), "result"), "Update Lumbra V1.16 succesfully completed.");
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Json& row = rows.at(faulty[k]->port());
        SCOPED_TRACE(cases[k].name);
        if (cases[k].failureCode == 0) {
            EXPECT_EQ(jsonString(row, "result"), cases[k].result);
            EXPECT_EQ(jsonString(row, "versionAfter"), "1.16");
            EXPECT_TRUE(faulty[k]->holdsBuiltInImage());
        } else {
            EXPECT_EQ(jsonString(row, "result"), cases[k].result);
            EXPECT_EQ(jsonNumber(row, "failureCode"), cases[k].failureCode);
            EXPECT_EQ(jsonString(row, "versionAfter"), "");
        }
        EXPECT_EQ(jsonNumber(row, "restarts"), cases[k].restarts);
    }
}

// --verify: every logger is compared with the image and left with the memory it had; the log
// says "verified", "differs" or the failure.
TEST(Station, VerifiesEveryLoggerWithoutChangingIt) {
    const struct {
        const char* name;
        SimSettings logger;
        const char* state;
        const char* result;
        int failureCode; // 0: verified
    } cases[] = {
        {"equal", loggerWith(builtInImageMemory()), "verified", "verified", 0},
        {"one block changed", loggerWith(builtInImageMemory(), {"--alter-block", "0x0150"}), "differs",
         "differs - The logger's memory differs from the image: an update will mend it.", 50},
        {"first-generation bootloader", instantLoggerSettings({"--bl-class", "0xC800", "--start-in-bootloader"}),
         "failed", "This logger's bootloader cannot read its memory: it cannot be verified.", 51},
    };
    TempDir dir;
    std::vector<std::unique_ptr<SimulatedLogger>> loggers;
    std::vector<SimulatedLogger*> all;
    for (const auto& c : cases) {
        loggers.push_back(std::make_unique<SimulatedLogger>(c.logger));
        all.push_back(loggers.back().get());
    }
    std::vector<SimState> before;
    for (SimulatedLogger* logger : all)
        before.push_back(logger->state());
    const std::string log = dir.file("results.jsonl");
    // No --yes: a verify changes nothing, so the station asks nothing.
    const UpdaterResult result =
        runCliProgram(stationArgs({"--once", "--verify", "--log", log}, all), dir.file("none"));

    EXPECT_EQ(result.status, 1) << result.err << result.out;
    EXPECT_NE(result.out.find("Station: 1 verified, 2 not verified"), std::string::npos) << result.out;
    const auto rows = logRows(log);
    ASSERT_EQ(rows.size(), all.size()) << fileText(log);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const Json& row = rows.at(all[k]->port());
        EXPECT_EQ(jsonString(row, "result"), cases[k].result);
        if (cases[k].failureCode == 0)
            EXPECT_TRUE(row.at("failureCode").is_null());
        else
            EXPECT_EQ(jsonNumber(row, "failureCode"), cases[k].failureCode);
        EXPECT_NE(result.out.find(" " + all[k]->port() + ": " + cases[k].state), std::string::npos) << result.out;
        EXPECT_EQ(all[k]->state().program, before[k].program) << "the verify changed the memory";
        EXPECT_FALSE(all[k]->state().updateCompleted);
    }
}

// The row of a worker that refused its image (one without data) fails with the worker's own
// text and failure code; its line and the results log read so.
TEST(Station, ARefusedImageReadsAsTheWorkersFailure) {
    const std::string refused = "Aborted because the image holds no data record!";
    TempDir dir;
    enableInternalMode(dir.file("home"));
    writeImageFile(dir.file("empty.hex"), makeImageWithoutData());
    SimulatedLogger logger(loggerSettings());
    std::vector<std::string> args = verifyCommand(LUMBRA_CLI_PATH).argv(logger.port());
    args.erase(args.begin());
    args.insert(args.end(), {"--file", dir.file("empty.hex")});
    const UpdaterResult result = runCliProgram(args, dir.file("home"));

    StationRow row;
    row.port = logger.port();
    row.verify = true;
    for (const std::string& line : lines(result.out))
        takeWorkerLine(row, line);
    WorkerEvent ended;
    ended.kind = WorkerEvent::Kind::ended;
    ended.exitStatus = result.status;
    takeWorkerEnd(row, ended);
    EXPECT_EQ(row.state, RowState::failed);
    EXPECT_EQ(row.record.failureCode, 48);
    std::ostringstream shown;
    StationView(shown, StationView::Mode::lines).rowChanged(row);
    EXPECT_NE(shown.str().find(" " + logger.port() + ": failed: " + refused + "\n"), std::string::npos) << shown.str();
    EXPECT_NE(csvLine(row.record).find("," + refused + ",48,"), std::string::npos) << csvLine(row.record);
}

TEST(Station, AWorkerKilledFromOutsideFailsAndTheOthersGoOn) {
    TempDir dir;
    SimulatedLogger victim(loggerSettings()), other(loggerSettings());
    const std::string log = dir.file("results.jsonl");
    const UpdaterResult result = runCliProgram(
        stationArgs({"--once", "--yes", "--json", "--log", log}, {&victim, &other}), dir.file("none"), [&](pid_t pid) {
            ASSERT_TRUE(programmedAtLeast(victim, 50));
            const pid_t worker = workerOf(pid, victim.port());
            ASSERT_GT(worker, 0);
            kill(worker, SIGKILL);
        });

    EXPECT_EQ(result.status, 1) << result.err;
    const auto rows = logRows(log);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(jsonString(rows.at(victim.port()), "result"), "worker ended by signal 9 (Killed)");
    EXPECT_EQ(jsonString(rows.at(other.port()), "result"), "Update Lumbra V1.16 succesfully completed.");
    EXPECT_TRUE(other.holdsBuiltInImage());
    // Every line of the JSON output is an object: the workers' tagged with their port.
    size_t tagged = 0;
    size_t completed = 0;
    for (const std::string& line : lines(result.out)) {
        const auto object = parseJson(line);
        ASSERT_TRUE(object && object->is_object()) << line;
        const bool ofOther = jsonString(*object, "port") == other.port();
        tagged += ofOther && jsonString(*object, "type") == "report";
        completed +=
            ofOther && jsonString(*object, "type") == "summary" && jsonString(*object, "outcome") == "completed";
    }
    EXPECT_GT(tagged, 10u);
    EXPECT_EQ(completed, 1u);
}

TEST(Station, CtrlCCancelsEveryRunAndReleasesThePorts) {
    TempDir dir;
    SimulatedLogger a(loggerSettings()), b(loggerSettings());
    const UpdaterResult result =
        runCliProgram(stationArgs({"--once", "--yes"}, {&a, &b}), dir.file("none"), [&](pid_t pid) {
            ASSERT_TRUE(programmedAtLeast(a, 30));
            ASSERT_TRUE(programmedAtLeast(b, 30));
            kill(pid, SIGINT);
        });

    EXPECT_EQ(result.status, 20) << result.err << result.out;
    for (SimulatedLogger* logger : {&a, &b}) {
        EXPECT_NE(result.out.find(" " + logger->port() +
                                  ": cancelled, Lumbra 1.16: Process cancelled! (the logger can be updated again)"),
                  std::string::npos)
            << result.out;
        EXPECT_LT(logger->state().programOrder.size(), 514u);
        expectPortReopens(logger->port());
    }
}

// The program: a worker stopped mid-run takes the first interrupt (SIGINT) and keeps its row
// cancelling; a second one (SIGTERM) ends it at once, the station ends cancelled.
TEST(Station, ASecondInterruptEndsAStoppedWorkerAtOnce) {
    TempDir dir;
    SimulatedLogger logger(loggerSettings());
    const std::string log = dir.file("results.jsonl");
    pid_t worker = -1;
    const UpdaterResult result =
        runCliProgram(stationArgs({"--once", "--yes", "--log", log}, {&logger}), dir.file("none"), [&](pid_t pid) {
            ASSERT_TRUE(programmedAtLeast(logger, 30));
            worker = workerOf(pid, logger.port());
            ASSERT_GT(worker, 0);
            // Stopped before the interrupt reaches it, the worker cannot take it.
            kill(worker, SIGSTOP);
            ASSERT_TRUE(statusShows(worker, "State:", isStopped));
            kill(pid, SIGINT);
            ASSERT_TRUE(statusShows(worker, "ShdPnd:", holdsInterrupt));
            kill(pid, SIGTERM);
        });

    EXPECT_EQ(result.status, cStationInterrupted) << result.err << result.out;
    EXPECT_NE(result.out.find(" " + logger.port() + ": cancelling"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" " + logger.port() +
                              ": cancelled, Lumbra 1.16: ended at once by a second interrupt (the logger can be "
                              "updated again)"),
              std::string::npos)
        << result.out;
    const auto rows = logRows(log);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(jsonNumber(rows.at(logger.port()), "failureCode"), 20);
    EXPECT_LT(logger.state().programOrder.size(), 514u);
    expectPortReopens(logger.port());
}

TEST(Station, KilledStationLeavesWholeLogLinesAndNoWorker) {
    TempDir dir;
    SimulatedLogger running(loggerSettings());
    const std::string log = dir.file("results.csv");
    const std::string missing = dir.file("no-such-port");
    const UpdaterResult result =
        runCliProgram(stationArgs({"--once", "--yes", "--log", log, "--port", missing}, {&running}), dir.file("none"),
                      [&](pid_t pid) {
                          ASSERT_TRUE(programmedAtLeast(running, 30));
                          ASSERT_EQ(lines(fileText(log)).size(), 2u); // the header and the missing port's run
                          kill(pid, SIGKILL);
                      });

    EXPECT_EQ(result.status, 128 + SIGKILL);
    const std::string text = fileText(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> rows = lines(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1].find(missing + ","), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(",10,0,"), std::string::npos) << rows[1];
    // The orphaned worker took the interrupt: it cancels its run and lets the port go.
    size_t programmed = 0;
    for (int k = 0; k < 10 && running.state().programOrder.size() != programmed; ++k) {
        programmed = running.state().programOrder.size();
        std::this_thread::sleep_for(1s);
    }
    EXPECT_LT(running.state().programOrder.size(), 514u);
    expectPortReopens(running.port());
}

// A worker stopped (SIGSTOP) mid-run never holds the station: silent past its limit, it is
// ended and its row fails, interrupted once or not; a second interrupt ends it at once and
// its run is cancelled. The interrupts come as Ctrl-C does, each once the last one was taken.
TEST(Station, AStoppedWorkerIsEndedAndItsRowSaysWhy) {
    const struct {
        const char* name;
        int interrupts;
        RowState state;
        const char* result;
        std::optional<int> failureCode;
        int status;
    } cases[] = {
        {"silent", 0, RowState::failed, "the worker stopped answering", std::nullopt, cStationNotAllUpdated},
        {"interrupted once", 1, RowState::failed, "the worker stopped answering", std::nullopt, cStationInterrupted},
        {"interrupted twice", 2, RowState::cancelled, "ended at once by a second interrupt", 20, cStationInterrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SimulatedLogger logger(loggerSettings());
        StationOptions options;
        options.once = true;
        options.ports = {logger.port()};
        options.logPath = dir.file("results.jsonl");
        std::ostringstream out, err;
        StationSetup setup;
        setup.worker = updateCommand(LUMBRA_CLI_PATH, options);
        setup.usbLookup = [](const std::string&) { return std::nullopt; };
        setup.out = &out;
        setup.err = &err;
        // The limit is what ends the first two; the third must end before it.
        setup.workerSilenceLimit = 2s;
        std::atomic<pid_t> stopped{-1};
        std::vector<std::string> states;
        setup.onRunProgress = [&](const StationRow& row) {
            if (row.progress < 5 || stopped >= 0)
                return;
            stopped = pid_t(row.pid);
            kill(stopped, SIGSTOP);
            ASSERT_TRUE(statusShows(stopped, "State:", isStopped));
            if (c.interrupts > 0)
                raise(SIGINT); // on the station's thread, which takes it
        };
        setup.onRowChange = [&](const StationRow& row) {
            states.push_back(rowStateName(row));
            if (row.state == RowState::cancelling && c.interrupts > 1)
                raise(SIGINT);
        };
        int status = -1;
        {
            const Guard guard(15s, [&] {
                if (stopped > 0)
                    kill(stopped, SIGKILL);
            });
            status = runStation(options, setup);
        }

        EXPECT_EQ(status, c.status) << out.str();
        ASSERT_GT(stopped, 0) << out.str();
        EXPECT_NE(kill(stopped, 0), 0) << "the worker is left";
        EXPECT_EQ(states.back(), rowStateName(c.state)) << out.str();
        const bool cancelling = std::find(states.begin(), states.end(), "cancelling") != states.end();
        EXPECT_EQ(cancelling, c.interrupts > 0);
        const std::vector<std::string> shown = lines(out.str());
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& line) {
            return line.find(logger.port() + ": " + rowStateName(c.state)) != std::string::npos &&
                   line.find(std::string(": ") + c.result) != std::string::npos;
        })) << out.str();
        const auto rows = logRows(options.logPath);
        ASSERT_EQ(rows.size(), 1u);
        const Json& row = rows.at(logger.port());
        EXPECT_EQ(jsonString(row, "result"), c.result);
        if (c.failureCode)
            EXPECT_EQ(jsonNumber(row, "failureCode"), *c.failureCode);
        else
            EXPECT_TRUE(row.at("failureCode").is_null());
        expectPortReopens(logger.port());
    }
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

TEST(Station, UsageErrorsEndBeforeAnyWorker) {
    TempDir dir;
    SimulatedLogger logger(loggerSettings());
    const UsageCase cases[] = {
        {"no mode", {"--yes", "--port", "PORT"}, "--once or --watch is required"},
        {"both modes", {"--once", "--watch", "--yes", "--port", "PORT"}, "excludes"},
        {"once without ports", {"--once", "--yes"}, "--once needs at least one --port"},
        {"no confirmation", {"--once", "--port", "PORT"}, "pass --yes"},
        {"zero parallel", {"--once", "--yes", "--max-parallel", "0", "--port", "PORT"}, "--max-parallel"},
        {"unwritable log",
         {"--once", "--yes", "--log", "/nonexistent/dir/log.csv", "--port", "PORT"},
         "cannot open the results log \"/nonexistent/dir/log.csv\": No such file or directory"},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> args = {"station"};
        for (const std::string& arg : c.args)
            args.push_back(arg == "PORT" ? logger.port() : arg);
        const UpdaterResult result = runCliProgram(args, dir.file("none"));
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    }
    EXPECT_TRUE(logger.commands().empty());
}

// A FIFO as the results log: refused at the start with the reason, without a wait for a
// reader. A station that blocked in the open anyway is let go by a reader after a bound.
TEST(Station, AFifoAsTheLogIsRefusedWithoutWaitingForAReader) {
    TempDir dir;
    const std::string fifo = dir.file("results.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool blocked = false;
    const UpdaterResult result = runCliProgram(
        {"station", "--once", "--yes", "--log", fifo, "--port", dir.file("ttyNONE")}, dir.file("none"), [&](pid_t pid) {
            const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
            ASSERT_GE(process, 0);
            pollfd ended{process, POLLIN, 0};
            blocked = poll(&ended, 1, 20000) == 0;
            const int reader = blocked ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            poll(&ended, 1, -1);
            close(reader);
            close(process);
        });
    EXPECT_FALSE(blocked);
    EXPECT_EQ(result.status, cExitUsage);
    EXPECT_NE(result.err.find("cannot open the results log \"" + fifo + "\": " + cNotARegularFile), std::string::npos)
        << result.err;
}

// The updater's own help names the station and where its help is; the station's help is
// its own; given after other arguments it is a usage error, not an update.
TEST(Station, TheUpdatersHelpLeadsToIt) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* text;
    } cases[] = {
        {{"--help"},
         0,
         "  station                     Update many loggers at once, each in a worker process "
         "(\"lumbra-update-cli station --help\")"},
        {{"station", "--help"}, 0, "Updates many Lumbra loggers at once, each in a worker process of its own."},
        {{"--port", "ttyUSB0", "station"}, 2, "station: give it as the first argument"},
    };
    for (const auto& c : cases) {
        const UpdaterResult result = runCliProgram(c.args, dir.file("none"));
        EXPECT_EQ(result.status, c.status) << c.args.back();
        EXPECT_NE((result.out + result.err).find(c.text), std::string::npos) << result.out << result.err;
    }
}

// --watch on fake port events: an arrival starts a run, a removal clears the row, the
// next arrival of the same converter updates again. The events come through a descriptor
// (udev's way) or are told from the source's side (notify: the Windows device map's way).
class StationWatch : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Sources, StationWatch, ::testing::Values(false, true),
                         [](const auto& instance) { return instance.param ? "Notifying" : "Descriptor"; });

TEST_P(StationWatch, UpdatesEachArrivalOnce) {
    TempDir dir;
    SimulatedLogger logger(loggerSettings());
    ListedPorts listed;
    const SerialPortEntry entry{"\\Device\\VCP0", logger.port()};
    listed.entries = {{"\\Device\\Serial0", "ttyS0"}}; // not a converter: never updated
    PipePortEvents piped;
    NotifyingPortEvents notifying;
    PortEventSource& events = GetParam() ? static_cast<PortEventSource&>(notifying) : piped;
    const auto push = [&](const DeviceChangeMessage& msg) { GetParam() ? notifying.push(msg) : piped.push(msg); };
    StopRequest stop;

    StationOptions options;
    options.watch = true;
    options.logPath = dir.file("results.jsonl");
    std::ostringstream out, err;
    StationSetup setup;
    setup.worker = updateCommand(LUMBRA_CLI_PATH, options);
    setup.ports = &listed;
    setup.events = &events;
    setup.usbLookup = [](const std::string&) { return UsbIdentity{"FT7Q1X", "0403", "6001"}; };
    setup.out = &out;
    setup.err = &err;
    setup.watchInterrupts = false;
    setup.stop = &stop;
    const auto arrive = [&] {
        listed.entries.push_back(entry);
        push({DBT_DEVICEARRIVAL, {sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0}});
    };
    std::vector<std::string> seen;
    int updates = 0;
    setup.onRowChange = [&](const StationRow& row) {
        seen.push_back(row.port + " " + (row.portGone ? "removed" : rowStateName(row.state)));
        if (row.state == RowState::updated && !row.portGone && ++updates == 1) {
            listed.entries.pop_back();
            push({DBT_DEVICEREMOVECOMPLETE, {sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0}});
        } else if (row.portGone) {
            arrive();
        } else if (row.state == RowState::updated) {
            stop.request();
        }
    };
    arrive();
    const int status = runStation(options, setup);

    EXPECT_EQ(status, 0) << err.str();
    const std::string& p = logger.port();
    EXPECT_EQ(seen, (std::vector<std::string>{p + " waiting", p + " updating", p + " updated", p + " removed",
                                              p + " waiting", p + " updating", p + " updated"}))
        << out.str();
    const auto rows = lines(fileText(options.logPath));
    ASSERT_EQ(rows.size(), 2u);
    for (const std::string& line : rows) {
        const auto row = parseJson(line);
        ASSERT_TRUE(row) << line;
        EXPECT_EQ(jsonString(*row, "serialNumber"), "FT7Q1X");
        EXPECT_EQ(jsonString(*row, "vendorId"), "0403");
        EXPECT_EQ(jsonString(*row, "productId"), "6001");
        EXPECT_EQ(jsonString(*row, "versionAfter"), "1.16");
    }
}

// A converter whose port another program took never gets a row: the watching station says
// which it is, who holds it and the fix, its descriptors escaped, in its lines and as a
// JSON message; once while it stays so, again when it comes back; a window is told each
// change. Each look at the ports announces the next change, the fourth ends the station.
TEST(StationWatchClaims, AConverterWithoutAPortIsToldOnceWhileItStays) {
    ClaimedConverter claimed{.usbDevice = "1-1.4",
                             .vendorId = "0403",
                             .productId = "6001",
                             .serialNumber = "A1\x1B[2J",
                             .driver = "usbfs",
                             .program = "brltty"};
    const std::string text = claimedConverterText(claimed);
    EXPECT_NE(text.find("sudo apt remove brltty"), std::string::npos);
    struct Looked : ListedPorts {
        std::function<void(int)> look;
        int looks = 0;
        std::vector<ClaimedConverter> claimedConverters() override {
            look(++looks);
            return claimed;
        }
    };
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json);
        PipePortEvents events;
        StopRequest stop;
        Looked source;
        source.look = [&](int looks) {
            source.claimed = looks == 3 ? std::vector<ClaimedConverter>{} : std::vector{claimed};
            if (looks == 4)
                stop.request();
            else
                events.push({DBT_DEVICEARRIVAL, {sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0}});
        };
        StationOptions options;
        options.watch = true;
        options.json = json;
        std::ostringstream out, err;
        StationSetup setup;
        setup.worker = updateCommand(LUMBRA_CLI_PATH, options);
        setup.ports = &source;
        setup.events = &events;
        setup.out = &out;
        setup.err = &err;
        setup.watchInterrupts = false;
        setup.stop = &stop;
        std::vector<std::string> changes;
        setup.onClaimedConverters = [&](const std::string& told) { changes.push_back(told); };
        runStation(options, setup);
        EXPECT_EQ(source.looks, 4);
        EXPECT_EQ(changes, (std::vector<std::string>{text, "", text}));
        const std::string told = "lumbra-update-cli station: " + shownText(text);
        const std::string line =
            json ? jsonText(Json{{"type", "station"}, {"event", "message"}, {"text", told}}) : told;
        const auto shown = lines(out.str());
        EXPECT_EQ(std::count(shown.begin(), shown.end(), line), 2) << out.str();
        EXPECT_EQ(out.str().find("\x1B"), std::string::npos) << out.str();
    }
}

// Ports given by name are looked for while watching even where port events come: none
// announces a pseudo-terminal. The second port appears once the first one's row is there.
TEST(StationWatchGivenPorts, APortThatAppearsWithoutAnEventIsUpdated) {
    TempDir dir;
    SimulatedLogger first(loggerSettings());
    SimulatedLogger second(loggerSettings());
    const std::string late = dir.file("ttyLATE");
    PipePortEvents silent; // a descriptor that never becomes readable
    StopRequest stop;
    StationOptions options;
    options.watch = true;
    options.ports = {first.port(), late};
    std::ostringstream out, err;
    StationSetup setup;
    setup.worker = updateCommand(LUMBRA_CLI_PATH, options);
    setup.events = &silent;
    setup.out = &out;
    setup.err = &err;
    setup.watchInterrupts = false;
    setup.stop = &stop;
    std::set<std::string> updated;
    setup.onRowChange = [&](const StationRow& row) {
        if (row.port == first.port() && row.state == RowState::waiting && !std::filesystem::exists(late))
            std::filesystem::create_symlink(second.port(), late);
        if (row.state == RowState::updated && updated.insert(row.port).second && updated.size() == 2)
            stop.request();
    };
    // Without the second update the station would watch on: it is stopped after a minute.
    int status = -1;
    {
        const Guard guard(60s, [&] { stop.request(); });
        status = runStation(options, setup);
    }
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(updated, (std::set<std::string>{first.port(), late})) << out.str();
}

// The window's station on its own thread: a port given by name that appears while it
// watches (no port event announces a pseudo-terminal) is updated, the row's copies carry the
// run's report lines, and Stop ends the station.
TEST(StationRunner, UpdatesAGivenPortThatAppearsLaterAndEndsOnStop) {
    TempDir dir;
    SimulatedLogger logger(loggerSettings());
    const std::string link = dir.file("ttyLATE");
    StationOptions options;
    options.watch = true;
    options.ports = {link};
    options.logPath = dir.file("results.csv");

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RowUpdate> updates;
    std::optional<int> endStatus;
    const auto runner = threadStationRunner();
    runner->start(options, updateCommand(LUMBRA_CLI_PATH, options),
                  {[&](RowUpdate row) {
                       std::lock_guard<std::mutex> lock(mutex);
                       updates.push_back(std::move(row));
                       changed.notify_all();
                   },
                   [&](int status, std::string) {
                       std::lock_guard<std::mutex> lock(mutex);
                       endStatus = status;
                       changed.notify_all();
                   }});
    std::filesystem::create_symlink(logger.port(), link);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return !updates.empty() && finished(updates.back().state); }));
        EXPECT_EQ(updates.back().state, RowState::updated) << updates.back().record.result;
        EXPECT_EQ(updates.back().port, link);
        EXPECT_FALSE(updates.back().reportLines.empty());
        EXPECT_FALSE(endStatus);
    }
    runner->stop();
    runner->wait();
    EXPECT_EQ(endStatus, 0);
    EXPECT_EQ(lines(fileText(options.logPath)).size(), 2u); // the header and the run
}

} // namespace

} // namespace lumbra
