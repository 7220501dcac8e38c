// The station's parts without workers: the results log's lines, the workers' command line.
#include <gtest/gtest.h>

#include <chrono>

#include "base/JsonText.h"
#include "cli/Station.h"
#include "cli/StationLog.h"

namespace {

// Builds one run record whose serial number and result hold a comma, quotes and a newline, then
// writes it as a CSV line and as a JSON line to check that both keep these intact. A second test
// compares the command line built for a worker.
RunRecord sampleRun() {
    RunRecord run;
    run.start = std::chrono::system_clock::now();
    run.end = run.start + std::chrono::seconds(5);
    run.port = "ttyUSB0";
    run.usb = {"FT,7\"Q", "0403", "6001"};
    run.classBefore = "Lumbra";
    run.versionBefore = "1.16";
    run.result = "Error 44: \"wrong\"\nread-back";
    run.failureCode = 44;
    run.restarts = 5;
    run.durationSeconds = 5.25;
    return run;
}

TEST(ResultsLog, CsvQuotesFieldsThatNeedItAndJsonLinesReadBack) {
    const RunRecord run = sampleRun();
    const std::string csv = csvLine(run);
    // Quotes inside a quoted field are doubled, and the newline stays as it is; the five commas
    // after 1.16 enclose four empty fields.
    EXPECT_NE(
        csv.find(",ttyUSB0,\"FT,7\"\"Q\",0403,6001,Lumbra,1.16,,,,,\"Error 44: \"\"wrong\"\"\nread-back\",44,5,5.250"),
        std::string::npos)
        << csv;
    const std::string header = csvHeader();
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 15); // 16 fields
    EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 16);       // and the one quoted

    const auto json = parseJson(jsonLine(run));
    ASSERT_TRUE(json);
    EXPECT_EQ(jsonString(*json, "serialNumber"), "FT,7\"Q");
    EXPECT_EQ(jsonString(*json, "result"), run.result);
    EXPECT_EQ(jsonNumber(*json, "failureCode"), 44.0);
    EXPECT_EQ(jsonString(*json, "start"), isoTime(run.start));
    // The newline in the result must be escaped, or one run would take up two lines.
    EXPECT_EQ(jsonLine(run).find('\n'), std::string::npos);
}

TEST(StationWorker, GetsTodaysUpdaterOptionsAndThePassedOnOnes) {
    StationOptions options;
    EXPECT_EQ(workerArguments("/bin/u", options, "ttyUSB3"),
              (std::vector<std::string>{"/bin/u", "--port", "ttyUSB3", "--yes", "--json"}));
    options.formatMemory = true;
    EXPECT_EQ(workerArguments("/bin/u", options, "ttyUSB3").back(), "--format-memory");
}

} // namespace
