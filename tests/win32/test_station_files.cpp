// The station's Windows platform files: a worker's command line as the worker splits it
// again, and the results log appended to under a name outside the ANSI code page while
// another program reads, copies, renames or deletes it and another station appends to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engine/TimeStamp.h"
#include "link/WideText.h"
#include "platform/Win32Names.h"
#include "station/AppendFile.h"
#include "station/CommandLineQuoting.h"
#include "station/StationLog.h"
#include "tests/support/TempDir.h"
// After windows.h:
#include <shellapi.h>

namespace lumbra {

namespace {

std::vector<std::string> splitAsWorker(const std::string& commandLine) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(widen(commandLine).c_str(), &count);
    std::vector<std::string> args;
    for (int i = 0; wide && i < count; ++i)
        args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
}

std::string fileText(const std::wstring& path) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(cannot be read beside the writer: " + systemMessage(GetLastError()) + ")";
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    CloseHandle(file);
    return text;
}

TEST(WorkerCommandLine, SplitsBackIntoTheSameArguments) {
    const std::vector<std::string> argv = {
        "C:\\Program Files\\Lumbra \xC3\x9C\\lumbra-update-cli.exe",
        "--port",
        "COM3",
        "",
        "two words",
        "say \"hi\"",
        "\"",
        "ends in a backslash\\",
        "folder with space\\\\",
        "backslash\\\"quote",
        "back\\slash",
        "\\\\server\\share\\x y",
        "tab\there",
        "Z\xC3\xBCrich-\xCE\xA9",
    };
    EXPECT_EQ(splitAsWorker(windowsCommandLine(argv)), argv) << windowsCommandLine(argv);
}

// The results log's start and end: the local time with its offset from UTC, which together
// name the moment (the C runtime's strftime writes a zone's name for %z, not its offset).
TEST(ResultsLogTime, StampsTheLocalTimeWithItsOffsetFromUtc) {
    for (const std::time_t moment : {std::time_t(1765000000), std::time_t(1783000000)}) {
        const std::string stamp = isoTimestamp(std::chrono::system_clock::from_time_t(moment));
        std::tm local{};
        char sign = 0;
        int hours = -1, minutes = -1, length = 0;
        ASSERT_EQ(std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d%n", &local.tm_year, &local.tm_mon,
                              &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, &sign, &hours, &minutes,
                              &length),
                  9)
            << stamp;
        EXPECT_EQ(length, static_cast<int>(stamp.size())) << stamp;
        ASSERT_TRUE(sign == '+' || sign == '-') << stamp;
        local.tm_year -= 1900;
        local.tm_mon -= 1;
        const long offset = (sign == '-' ? -60L : 60L) * (hours * 60 + minutes);
        EXPECT_EQ(_mkgmtime(&local) - offset, moment) << stamp;
    }
}

TEST(ResultsLogFile, AppendsWholeLinesThatOthersReadWhileItGrows) {
    TempDir dir;
    const std::wstring path = dir.path().wstring() + L"\\Ergebnisse Gr\u00f6\u00dfe \u03a9.csv";
    std::string error;
    const auto log = openAppendFile(narrow(path), error);
    ASSERT_TRUE(log) << error;
    EXPECT_TRUE(log->empty());
    EXPECT_TRUE(log->appendLine("one", error)) << error;
    EXPECT_TRUE(log->appendLine("two", error)) << error;
    EXPECT_FALSE(log->empty());
    EXPECT_EQ(fileText(path), "one\ntwo\n");

    // A second station on the same log: each line lands at the end, whoever wrote last.
    const auto other = openAppendFile(narrow(path), error);
    ASSERT_TRUE(other) << error;
    EXPECT_FALSE(other->empty());
    EXPECT_TRUE(other->appendLine("three", error)) << error;
    EXPECT_TRUE(log->appendLine("four", error)) << error;
    EXPECT_EQ(fileText(path), "one\ntwo\nthree\nfour\n");
}

// Another program reads, copies, renames or deletes the log while the station holds it; the
// record after a rename goes to the path again, a new log with its header.
TEST(ResultsLogFile, OthersCopyRenameAndDeleteItWhileItIsHeld) {
    TempDir dir;
    const std::wstring path = dir.path().wstring() + L"\\results.csv";
    std::string error;
    auto log = ResultsLog::open(narrow(path), error);
    ASSERT_TRUE(log) << error;
    RunRecord run;
    run.result = "updated";
    const auto appended = [&](const char* port) {
        run.port = port;
        EXPECT_TRUE(log->append(run, error)) << error;
        return csvHeader() + "\n" + log->line(run) + "\n";
    };
    const std::string first = appended("COM3");
    EXPECT_EQ(fileText(path), first);
    EXPECT_TRUE(CopyFileW(path.c_str(), (path + L".copy").c_str(), TRUE)) << systemMessage(GetLastError());
    EXPECT_EQ(fileText(path + L".copy"), first);

    ASSERT_TRUE(MoveFileW(path.c_str(), (path + L".old").c_str())) << systemMessage(GetLastError());
    const std::string second = appended("COM4");
    EXPECT_EQ(fileText(path), second);
    EXPECT_EQ(fileText(path + L".old"), first);

    // Deleted while held: gone once the station lets it go. (Where a deleted file keeps its
    // name until then, the next record finds it pending deletion and opens a new one; wine
    // does not tell a handle that its file is pending deletion.)
    ASSERT_TRUE(DeleteFileW(path.c_str())) << systemMessage(GetLastError());
    log.reset();
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    log = ResultsLog::open(narrow(path), error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(fileText(path), csvHeader() + "\n");
}

// A record that cannot be written says why in a sentence that goes on (no full stop of the
// system's message inside it).
TEST(ResultsLogFile, ALostRecordsReasonGoesOnInASentence) {
    TempDir dir;
    const std::wstring path = dir.path().wstring() + L"\\results.csv";
    std::string error;
    const auto log = ResultsLog::open(narrow(path), error);
    ASSERT_TRUE(log) << error;
    ASSERT_TRUE(MoveFileW(path.c_str(), (path + L".old").c_str())) << systemMessage(GetLastError());
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << systemMessage(GetLastError());
    EXPECT_FALSE(log->append(RunRecord{}, error));
    std::string reason = systemMessage(ERROR_ACCESS_DENIED);
    reason.pop_back();
    EXPECT_EQ(error, "cannot open the results log \"" + narrow(path) + "\": " + reason);
}

TEST(ResultsLogFile, MissingFolderOrADeviceGivesTheReason) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(openAppendFile(narrow(dir.path().wstring() + L"\\missing\\results.csv"), error));
    EXPECT_EQ(error, systemMessage(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(openAppendFile("NUL", error));
    EXPECT_EQ(error, cNotARegularFile);
}

} // namespace

} // namespace lumbra
