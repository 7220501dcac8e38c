// The station with fake workers: scripts that write what a worker may write, so that the
// station is seen to read the updater's events by their fields alone and to survive any
// worker that misbehaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/resource.h>

#include "base/JsonText.h"
#include "station/Station.h"
#include "station/StationLog.h"
#include "station/Workers.h"
#include "tests/sim/SimTestKit.h"

namespace lumbra {

namespace {

// One script for every port: the port's name says how the worker behaves. The updated one
// words its report lines unlike the updater; it and the one that ends by a signal send
// report lines that look like identity and progress: only the typed events carry the facts.
constexpr const char* cFakeWorker = R"(#!/bin/bash
start='{"type":"start","protocol":1,"program":"fake","command":"update","port":"'$2'"}'
case "$2" in
typed)
  echo "$start"
  echo '{"type":"report","text":"Bonjour"}'
  echo '{"type":"report","text":"Class 99 [Wrong]"}'
  echo '{"type":"report","text":"Version 9.99"}'
  echo '{"type":"identity","applicationClass":26151,"applicationClassName":"Lumbra","applicationVersion":"1.15","bootloaderClass":null,"bootloaderClassName":null,"bootloaderVersion":null}'
  echo '{"type":"report","text":"Progress 7%"}'
  echo '{"type":"progress","percent":40}'
  echo '{"type":"summary","outcome":"completed","exitStatus":0,"failureCode":null,"logger":{"applicationClassName":"Lumbra","applicationVersion":"1.15","classAfterUpdateName":"Lumbra"},"image":{"name":"Lumbra","version":"1.16"},"restarts":1,"protocol":1,"result":"Alles erledigt."}' ;;
givenup)
  echo "$start"
  echo '{"type":"summary","outcome":"given up","exitStatus":30,"failureCode":30,"logger":{},"image":null,"restarts":5,"protocol":1,"result":"Keine Antwort."}'
  echo 'a message on stderr' >&2
  exit 30 ;;
garbage)
  echo 'not json'
  printf '\x01\xff{]\n'
  echo '[1,2]'
  echo 'garbage on stderr' >&2
  exit 3 ;;
midline)
  echo "$start"
  printf '{"type":"progress","perc'
  exit 0 ;;
signal)
  echo "$start"
  echo '{"type":"identity","applicationClass":26151,"applicationClassName":"Lumbra","applicationVersion":"1.15"}'
  echo '{"type":"progress","percent":40}'
  echo '{"type":"report","text":"Class 99 [Wrong]"}'
  echo '{"type":"report","text":"Version 9.99"}'
  echo '{"type":"report","text":"Progress 7%"}'
  kill -TERM $$ ;;
chatty)
  echo "$start"
  for percent in 10 20 30 40 50 60 70 80 90 95 99 100; do
    sleep 0.25
    echo '{"type":"progress","percent":'$percent'}'
  done
  echo '{"type":"summary","outcome":"completed","exitStatus":0,"failureCode":null,"logger":{},"image":null,"restarts":0,"protocol":1,"result":"Done."}' ;;
mute)
  echo "$start"
  exec sleep 1000 ;;
esac
)";

struct FakeRun {
    std::map<std::string, StationRow> rows;                   // each port's row as it ended
    std::map<std::string, std::vector<std::string>> progress; // what each port's run told as it went
    std::vector<Json> log;                                    // the lines of a JSON log
    std::string out;
    std::string err;
    int status = -1;
};

// The fake worker's script in a folder of its own, and the station run on it.
class FakeStation {
public:
    FakeStation() : script_(dir_.file("worker")) {
        std::ofstream(script_) << cFakeWorker;
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    }
    // A run on ports; the log is logPath, else a JSON log in the folder.
    FakeRun run(const std::vector<std::string>& ports, bool json, const std::string& logPath = "",
                std::chrono::milliseconds silenceLimit = cWorkerSilenceLimit) const;

private:
    TempDir dir_;
    std::string script_;
};

FakeRun FakeStation::run(const std::vector<std::string>& ports, bool json, const std::string& logPath,
                         std::chrono::milliseconds silenceLimit) const {
    const std::string& script = script_;
    StationOptions options;
    options.once = true;
    options.ports = ports;
    options.json = json;
    options.logPath = logPath.empty() ? dir_.file("results.jsonl") : logPath;
    std::ostringstream out, err;
    StationSetup setup;
    setup.worker = updateCommand(script, options);
    setup.usbLookup = [](const std::string&) { return std::nullopt; };
    setup.out = &out;
    setup.err = &err;
    setup.terminal = !json;
    setup.columns = 200;
    setup.watchInterrupts = false;
    setup.workerSilenceLimit = silenceLimit;
    FakeRun run;
    setup.onRowChange = [&](const StationRow& row) {
        if (finished(row.state))
            run.rows[row.port] = row;
    };
    setup.onRunProgress = [&](const StationRow& row) {
        const RunRecord& r = row.record;
        run.progress[row.port].push_back(std::to_string(row.progress) + "% " + r.classBefore + " " + r.versionBefore +
                                         " -> " + r.classAfter + " " + r.versionAfter);
    };
    run.status = runStation(options, setup);
    run.out = out.str();
    run.err = err.str();
    std::ifstream log(options.logPath);
    for (std::string line; logPath.empty() && std::getline(log, line);)
        run.log.push_back(parseJson(line).value_or(Json()));
    return run;
}

FakeRun runFakeWorkers(const std::vector<std::string>& ports, bool json,
                       std::chrono::milliseconds silenceLimit = cWorkerSilenceLimit) {
    return FakeStation().run(ports, json, "", silenceLimit);
}

// While it lives, no file of this process and of the processes it starts grows beyond size
// bytes, as on a full disk: the write that would raises SIGXFSZ, which ends the process
// unless it is ignored, and fails with EFBIG. The station ignores it; the signal's own
// disposition is given back afterwards.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t size) {
        getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limit = before_;
        limit.rlim_cur = size;
        previous_ = signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    sighandler_t previous_ = SIG_DFL;
};

TEST(FakeWorkers, EveryWayAWorkerEndsFillsOnlyItsOwnRow) {
    const struct {
        const char* port;
        RowState state;
        const char* result;
        const char* logger; // class and version before, as the table shows them
        int progress;
    } cases[] = {
        {"typed", RowState::updated, "Alles erledigt.", "Lumbra 1.15", 100},
        {"givenup", RowState::failed, "Keine Antwort. - given up after 5 restarts (failure code 30)", "", 0},
        {"garbage", RowState::failed,
         "worker ended without a result (exit status 3): garbage on stderr; 3 lines were no JSON event", "", 0},
        {"midline", RowState::failed, "worker ended without a result (exit status 0); 1 line was no JSON event", "", 0},
        {"signal", RowState::failed, "worker ended by signal 15 (Terminated)", "Lumbra 1.15", 40},
    };
    std::vector<std::string> ports;
    for (const auto& c : cases)
        ports.emplace_back(c.port);
    const FakeRun run = runFakeWorkers(ports, false);

    EXPECT_EQ(run.status, cStationNotAllUpdated) << run.out;
    ASSERT_EQ(run.log.size(), std::size(cases)) << run.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_EQ(run.rows.count(c.port), 1u);
        const StationRow& row = run.rows.at(c.port);
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.record.result, c.result);
        EXPECT_EQ(row.progress, c.progress);
        const std::string logger = row.record.classBefore + " " + row.record.versionBefore;
        EXPECT_EQ(logger == " " ? "" : logger, c.logger);
        const auto logged = std::count_if(run.log.begin(), run.log.end(), [&](const Json& line) {
            return jsonString(line, "port") == c.port && jsonString(line, "result") == c.result;
        });
        EXPECT_EQ(logged, 1);
        // The final lines below the table give the full result.
        EXPECT_NE(run.out.find(std::string(c.port) + ": " + rowStateName(c.state)), std::string::npos);
        EXPECT_NE(run.out.find(c.result), std::string::npos);
    }
    const Json& typed = *std::find_if(run.log.begin(), run.log.end(),
                                      [](const Json& line) { return jsonString(line, "port") == "typed"; });
    EXPECT_EQ(jsonString(typed, "versionAfter"), "1.16");
    EXPECT_EQ(jsonNumber(typed, "restarts"), 1.0);
    EXPECT_NE(run.out.find("Lumbra 1.15"), std::string::npos) << "the table's logger column";
}

// A full disk: a record that does not fit leaves nothing of itself in the log; the station
// gives the system's reason and the record, and ends with a status that says a record is
// missing. Once there is room again, the next record is a line of its own.
TEST(FakeWorkers, ARecordThatDoesNotFitIsShownWithItsReasonAndLeavesNoFragment) {
    const FakeStation station;
    TempDir dir;
    const std::string log = dir.write("results.csv", csvHeader() + "\n");
    FakeRun full;
    {
        // The first record stops part way, the second finds no room at all.
        const FileSizeLimit limit(csvHeader().size() + 1 + 40);
        full = station.run({"typed", "givenup"}, false, log);
    }
    EXPECT_EQ(full.status, cStationRecordLost) << full.err;
    EXPECT_EQ(dir.read(log), csvHeader() + "\n");
    for (const char* port : {"typed", "givenup"}) {
        ASSERT_EQ(full.rows.count(port), 1u) << port;
        const std::string shown = cStationProgram + ": cannot append to the results log \"" + log +
                                  "\": " + std::strerror(EFBIG) +
                                  "; the run's record is not in it: " + csvLine(full.rows.at(port).record) + "\n";
        EXPECT_NE(full.err.find(shown), std::string::npos) << full.err;
    }
    EXPECT_NE(full.err.find("2 runs' records are not in the results log"), std::string::npos) << full.err;

    const FakeRun next = station.run({"typed"}, false, log);
    EXPECT_EQ(next.status, cStationAllUpdated) << next.err;
    ASSERT_EQ(next.rows.count("typed"), 1u);
    EXPECT_EQ(dir.read(log), csvHeader() + "\n" + csvLine(next.rows.at("typed").record) + "\n");
}

// The silence limit ends a worker that writes nothing for that long (a hung one), never one
// that keeps writing however long its run takes (3 s here, its events 0.25 s apart).
TEST(FakeWorkers, OnlyAWorkerSilentPastItsLimitIsEnded) {
    const FakeRun run = runFakeWorkers({"chatty", "mute"}, false, std::chrono::seconds(2));

    ASSERT_EQ(run.rows.count("chatty"), 1u) << run.out;
    EXPECT_EQ(run.rows.at("chatty").state, RowState::updated) << run.rows.at("chatty").record.result;
    ASSERT_EQ(run.rows.count("mute"), 1u) << run.out;
    EXPECT_EQ(run.rows.at("mute").state, RowState::failed);
    EXPECT_EQ(run.rows.at("mute").record.result, "the worker stopped answering");
    EXPECT_EQ(run.log.size(), 2u);
}

// A window is told each change of a run's progress and of its logger's class and version as
// it comes, once; report lines and the start change neither.
TEST(FakeWorkers, ARunsProgressAndLoggerAreToldAsTheyChange) {
    const struct {
        const char* port;
        std::vector<std::string> told;
    } cases[] = {
        {"typed", {"0% Lumbra 1.15 ->  ", "40% Lumbra 1.15 ->  ", "100% Lumbra 1.15 -> Lumbra 1.16"}},
        {"signal", {"0% Lumbra 1.15 ->  ", "40% Lumbra 1.15 ->  "}},
        {"garbage", {}},
    };
    std::vector<std::string> ports;
    for (const auto& c : cases)
        ports.emplace_back(c.port);
    const FakeRun run = runFakeWorkers(ports, false);

    for (const auto& c : cases) {
        const auto told = run.progress.find(c.port);
        EXPECT_EQ(told == run.progress.end() ? std::vector<std::string>{} : told->second, c.told) << c.port;
    }
}

TEST(FakeWorkers, JsonShowsEveryEventWithItsPortAndTheRestAsOutput) {
    const FakeRun run = runFakeWorkers({"typed", "garbage"}, true);

    std::vector<std::string> seen;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto object = parseJson(line);
        ASSERT_TRUE(object && object->is_object()) << line;
        seen.push_back(jsonString(*object, "port") + " " + jsonString(*object, "type") + " " +
                       jsonString(*object, "text"));
    }
    for (const char* expected : {"typed start ", "typed report Bonjour", "typed identity ", "typed progress ",
                                 "typed summary ", "garbage output not json", "garbage output [1,2]"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;
    EXPECT_NE(run.out.find(R"("port":"garbage","type":"output","text":"\u0001)"
                           "\xEF\xBF\xBD"
                           R"({]")"),
              std::string::npos)
        << run.out;
}

// What ends a wait besides the workers: a wake-up from another thread (a stop request), a
// resized terminal, the operator's interrupt. Each is reported once, before the bound.
TEST(WorkersWait, ReportsWakeUpsResizesAndInterrupts) {
    const struct {
        const char* name;
        std::function<void(Workers&)> cause;
        bool WorkerWait::*reported;
    } cases[] = {
        {"wake-up from another thread", [](Workers& w) { std::thread([&w] { w.wake(); }).join(); }, &WorkerWait::woken},
        {"resize", [](Workers&) { raise(SIGWINCH); }, &WorkerWait::resized},
        {"interrupt", [](Workers&) { raise(SIGINT); }, &WorkerWait::interrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto workers = startWorkers({true, true});
        ASSERT_TRUE(workers);
        c.cause(*workers);
        const WorkerWait first = workers->wait(60000, {});
        EXPECT_TRUE(first.*c.reported);
        EXPECT_TRUE(first.events.empty());
        const WorkerWait second = workers->wait(0, {});
        EXPECT_FALSE(second.woken || second.resized || second.interrupted);
    }
}

} // namespace

} // namespace lumbra
