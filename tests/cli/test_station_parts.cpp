// The station's parts without workers: reading JSON, the results log's lines, the
// workers' command line.
#include <gtest/gtest.h>

#include <chrono>

#include "cli/JsonReader.h"
#include "cli/Station.h"
#include "cli/StationLog.h"

namespace {

TEST(JsonReader, ReadsWhatTheWorkersWrite) {
    const auto value = JsonValue::parse(
        R"( {"type":"summary","n":-12.5e1,"ok":true,"none":null,"list":[1,[2],{}],)"
        R"("text":"a\"b\\c\/\n\u00fc\ud83d\ude00","logger":{"applicationClass":26151,"name":"Lumbra"}} )");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->shown("type"), "summary");
    EXPECT_EQ(value->number("n"), -125.0);
    EXPECT_EQ(value->find("ok")->kind(), JsonValue::Kind::boolean);
    EXPECT_EQ(value->find("none")->kind(), JsonValue::Kind::null);
    EXPECT_EQ(value->find("list")->kind(), JsonValue::Kind::array);
    EXPECT_EQ(value->shown("text"), "a\"b\\c/\n\xC3\xBC\xF0\x9F\x98\x80");
    ASSERT_NE(value->find("logger"), nullptr);
    EXPECT_EQ(value->find("logger")->shown("applicationClass"), "26151");
    EXPECT_EQ(value->shown("missing"), "");
    EXPECT_FALSE(value->number("type"));
}

TEST(JsonReader, RefusesWhatIsNotJson) {
    for (const char* text : {"", "{", "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "\"open", "\"bad \\x\"", "\"\\ud800\"", "01x",
                             "-", "1.", "{\"a\":1} x", "\"tab\there\"", "nul", "{'a':1}"})
        EXPECT_FALSE(JsonValue::parse(text)) << text;
    std::string deep(200, '[');
    EXPECT_FALSE(JsonValue::parse(deep + std::string(200, ']')));
}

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
    EXPECT_NE(
        csv.find(",ttyUSB0,\"FT,7\"\"Q\",0403,6001,Lumbra,1.16,,,,,\"Error 44: \"\"wrong\"\"\nread-back\",44,5,5.250"),
        std::string::npos)
        << csv;
    const std::string header = csvHeader();
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 15); // 16 fields
    EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 16);       // and the one quoted

    const auto json = JsonValue::parse(jsonLine(run));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->shown("serialNumber"), "FT,7\"Q");
    EXPECT_EQ(json->shown("result"), run.result);
    EXPECT_EQ(json->number("failureCode"), 44.0);
    EXPECT_EQ(json->shown("start"), isoTime(run.start));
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
