/*
 * Feeds notification codes and values into WMUser and checks the calls it makes on a RecordingOps,
 * which stands in for the real outputs and keeps each call as a string in order. A table of cases
 * drives one parameterized test; separate tests cover what a single row cannot express, such as
 * the cancel flag across a restart, the port's reason line and an image described by the file
 * header. The handler also depends on the globals gImageIndex, gCancel and gFileHeader, so tests
 * that change them put them back, or later tests would see other texts or a pending cancel.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "images/uImages.h"
#include "operator/uNotifyHandler.h"
#include "tests/operator/RecordingOps.h"

namespace lumbra {

namespace {

using Calls = std::vector<std::string>;
using ::testing::ElementsAre;

// One row of the table: the notification that goes in and the complete list of calls that must
// come out.
struct HandlerCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there: no blanks or dashes.
    const char* name;
    int32_t code;
    int32_t value;
    // Order counts. An empty list means the notification must leave no recorded call at all, as
    // for unknown codes.
    Calls expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HandlerCase; without it a failing row would be printed as raw bytes.
void PrintTo(const HandlerCase& c, std::ostream* os) {
    *os << c.name;
}

// Report, status and notice of one text, in that order.
Calls rsn(const std::string& text) {
    return {"R:" + text, "S:" + text, "N:" + text};
}

// Puts the two calls that open every failure row before the outputs of that row: failure({"N:x"})
// gives endRun, beep, N:x.
Calls failure(const Calls& outputs) {
    Calls calls{"endRun", "beep"};
    calls.insert(calls.end(), outputs.begin(), outputs.end());
    return calls;
}

const std::vector<HandlerCase>& cases() {
    // Some rows pin down arithmetic. Class 0x1C802 is reported whole as 116738 but looked up by
    // its low 16 bits, 0xC802. Version 0x0110 splits into bytes 1 and 16, giving 1.16. A block
    // number is the address divided by 64: 0x5400 gives 0x0150. Progress 150 reaches the bar
    // unchanged while the title stops at 100%. A retry with 0x0102 restarts with its low byte, 2.
    // The retry rows also expect status before report, the reverse of rsn.
    static const std::vector<HandlerCase> table = {
        {"Done",
         cNT_DONE,
         0,
         {"progress:100", "endRun", "R:Update Lumbra V1.16 succesfully completed.",
          "S:Update Lumbra V1.16 succesfully completed.", "N:Update Lumbra V1.16 succesfully completed."}},
        {"Progress", cNT_PROGRESS, 42, {"R:Progress 42%", "progress:42", "title:42%"}},
        {"ProgressTitleFollowsTheBar", cNT_PROGRESS, 150, {"R:Progress 150%", "progress:150", "title:100%"}},
        {"ProgramLine",
         cNT_PROGRAM_LINE,
         17,
         {"R:Aborted because programming error at line 17 !", "S:Aborted because programming error at line 17 !"}},
        {"ConvertLineHasTwoBlanks", cNT_CONVERT_LINE, 17, {"R:Aborted because conversion error at line  17 !"}},
        {"Class", cNT_CLASS, 26151, {"R:Class 26151 [Lumbra]"}},
        {"ClassUnknown", cNT_CLASS, 26125, {"R:Class 26125 [?]"}},
        {"ClassLooksUpLow16Bits", cNT_CLASS, 0x1C802, {"R:Class 116738 [BL3]"}},
        {"Version", cNT_VERSION, 0x0110, {"R:Version 1.16"}},
        {"VersionMinorNotPadded", cNT_VERSION, 0x0105, {"R:Version 1.5"}},
        {"Platform", cNT_PLATFORM, 16, {"R:Platform 16 [F5328 B]"}},
        {"PlatformUnknown", cNT_PLATFORM, 0xFFFF, {"R:Platform 65535 [?]"}},
        {"Print", cNT_PRINT, 18, {"R:Print 18 [A9b]"}},
        {"Info", cNT_INFO, -3, {"R:Info -3"}},
        {"UpdateClass", cNT_UPDATE_CLASS, 26151, {"R:Update class 26151 [Lumbra]"}},
        {"UpdateClassUnknown", cNT_UPDATE_CLASS, 0xFFFF, {"R:Update class 65535 [?]"}},
        {"Update", cNT_UPDATE, 0, {"R:Update Lumbra V1.16, A9b, BL3.0", "S:Update Lumbra V1.16, A9b, BL3.0"}},
        {"Check", cNT_CHECK, 1, {"R:Check Lumbra V1.16, A9b, BL3.0"}},
        {"Format", cNT_FORMAT, 0, {"R:Format..", "S:Format.."}},
        {"VectorTableSaved", cNT_VECTOR_TABLE, 0, {"R:Vector table is saved."}},
        {"VectorTableProgrammed", cNT_VECTOR_TABLE, 1, {"R:Vector table is programmed."}},
        {"VectorTableOtherValue", cNT_VECTOR_TABLE, 2, {}},
        {"VectorTableNegative", cNT_VECTOR_TABLE, -1, {}},
        {"UnknownCode2", 2, 5, {}},
        {"UnknownCode30", 30, 5, {}},
        {"UnknownCodeNegative", -1, 5, {}},
        {"PortNotReady", cNT_ERROR, 10, failure(rsn("Aborted because serial port \"ttyUSB3\" is not ready!"))},
        {"PortIo", cNT_ERROR, 11, failure(rsn("Aborted because error when reading/writing to serial port!"))},
        {"Cancelled", cNT_ERROR, 20, failure(rsn("Process cancelled!"))},
        {"CancelledAfterTheStart", cNT_ERROR, 21,
         failure(rsn("Process cancelled! The firmware was started; only its check was cancelled."))},
        {"NoUpdate", cNT_ERROR, 40, failure(rsn("Aborted because no update is available for this logger!"))},
        {"LoggerError", cNT_ERROR, 41, failure(rsn("Aborted because the logger is not ready!"))},
        {"LastLine", cNT_ERROR, 42, failure(rsn("Aborted because last line is wrong !"))},
        {"ConversionNoticeOnly", cNT_ERROR, 43, failure({"N:Aborted because conversion error!"})},
        {"UpdateFailed", cNT_ERROR, 45, failure(rsn("Update was not successfull!"))},
        {"InvalidAnswer", cNT_ERROR, 46, failure(rsn("Aborted because the logger transmitted an invalid answer!"))},
        {"NoImage", cNT_ERROR, 47, failure(rsn("There is no update available or the logger has another update ID!"))},
        {"EmptyImage", cNT_ERROR, 48, failure(rsn("Aborted because the image holds no data record!"))},
        {"FormatFailed", cNT_ERROR, 60, failure(rsn("Format was not successfull!"))},
        {"InfoOnly", cNT_ERROR, 70, failure(rsn("Only read update info!"))},
        {"FailureZeroIsFatal", cNT_ERROR, 0, failure(rsn("Fatal Exception has occurred!"))},
        {"FailureThirtyIsFatal", cNT_ERROR, 30, failure(rsn("Fatal Exception has occurred!"))},
        {"FailureUnknownIsFatal", cNT_ERROR, 99, failure(rsn("Fatal Exception has occurred!"))},
        {"ProgrammingRestartsAtOnce", cNT_ERROR, 44,
         failure({"R:Repeat because programming error!", "S:Repeat because programming error!", "startRun:0"})},
        {"VerifyDone",
         cNT_DONE,
         tCMD_VERIFY_START,
         {"progress:100", "endRun", "R:Verify Lumbra V1.16: the logger's memory equals the image.",
          "S:Verify Lumbra V1.16: the logger's memory equals the image.",
          "N:Verify Lumbra V1.16: the logger's memory equals the image."}},
        {"Verify", cNT_VERIFY, tCMD_VERIFY, {"R:Verify Lumbra V1.16, A9b, BL3.0", "S:Verify Lumbra V1.16, A9b, BL3.0"}},
        {"BlockDiffers", cNT_BLOCK_DIFFERS, 0x5400, {"R:Block 0x0150 at 0x05400 differs from the image"}},
        {"BlockUnreadable",
         cNT_BLOCK_UNREADABLE,
         0x10000,
         {"R:Block 0x0400 at 0x10000 lies beyond what the bootloader can read"}},
        {"BlocksRead", cNT_BLOCKS_READ, 514, {"R:Blocks read: 514"}},
        {"BlocksDiffer", cNT_BLOCKS_DIFFER, 3, {"R:Blocks that differ from the image: 3"}},
        {"BlocksUnreadable", cNT_BLOCKS_UNREADABLE, 481, {"R:Blocks the bootloader cannot read: 481"}},
        {"RestartApplication",
         cNT_RESTART_APPLICATION,
         0,
         {"R:Start the application again", "S:Start the application again"}},
        {"MemoryDiffers", cNT_ERROR, 50,
         failure(rsn("The logger's memory differs from the image: an update will mend it."))},
        {"CannotVerify", cNT_ERROR, 51,
         failure(rsn("This logger's bootloader cannot read its memory: it cannot be verified."))},
        {"PartlyVerified", cNT_ERROR, 52,
         failure(rsn("Part of the image lies beyond what the bootloader can read: verified in part only."))},
        {"VerifyCommRetryKeepsItsCommand",
         cNT_COMM_RETRY,
         tCMD_VERIFY_START,
         {"S:Repeat verify because communication error!", "R:Repeat verify because communication error!", "wait:1500",
          "startRun:5"}},
        {"CommRetryRestartsWithLowByte",
         cNT_COMM_RETRY,
         0x0102,
         {"S:Repeat update because communication error!", "R:Repeat update because communication error!", "wait:1500",
          "startRun:2"}},
    };
    return table;
}

class NotifyHandler : public ::testing::TestWithParam<HandlerCase> {
protected:
    void SetUp() override {
        // The rows' image texts, such as "Lumbra V1.16, A9b, BL3.0", depend on this index.
        gImageIndex = 1;
        gCancel = false;
    }
    void TearDown() override {
        gImageIndex = -1;
        gCancel = false;
    }
    // GoogleTest builds a new fixture for each row, so no calls carry over from the row before.
    RecordingOps ops;
};

TEST_P(NotifyHandler, MapsNotificationToCalls) {
    const HandlerCase& c = GetParam();
    WMUser(ops, c.code, c.value);
    // Compares whole lists, so an extra, missing or swapped call fails the row.
    EXPECT_EQ(ops.calls, c.expected);
}

// The last argument names each test after its row instead of its position, so adding a row does
// not rename the others.
INSTANTIATE_TEST_SUITE_P(Table, NotifyHandler, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The two kinds of restart treat a pending cancel differently: a communication retry keeps it, a
// restart after a programming error drops it.
class HandlerRestarts : public ::testing::Test {
protected:
    void TearDown() override { gCancel = false; }
    RecordingOps ops;
};

TEST_F(HandlerRestarts, CancelBeforeCommRetryCarriesIntoTheNewRun) {
    gCancel = true;
    WMUser(ops, cNT_COMM_RETRY, tCMD0);
    // Checks the flag as recorded for startRun as well as the global afterwards, since a request
    // lost before the new run begins would let that run go on.
    EXPECT_TRUE(ops.cancelAtStartRun);
    EXPECT_TRUE(gCancel) << "the new run must see the cancel request";
}

// The counterpart: the retry must not raise the flag by itself.
TEST_F(HandlerRestarts, NoCancelBeforeCommRetryLeavesNewRunGoing) {
    gCancel = false;
    WMUser(ops, cNT_COMM_RETRY, tCMD0);
    EXPECT_FALSE(gCancel);
}

// Failure 44 starts a new run at once, and a flag left set would cancel it.
TEST_F(HandlerRestarts, CancelBeforeProgrammingRestartIsDropped) {
    gCancel = true;
    WMUser(ops, cNT_ERROR, 44);
    EXPECT_FALSE(gCancel);
}

TEST(HandlerFailures, PortReasonIsOneReportLineRightAfterTheFailureLine) {
    RecordingOps ops;
    // The expected reason line uses the kind, the operation and the system's text; the number 13
    // does not appear in it.
    ops.runPortError = {PortErrorKind::accessDenied, "open", 13, "Permission denied"};
    WMUser(ops, cNT_ERROR, cEX_PORT_NOT_READY);
    const std::string failure = "Aborted because serial port \"ttyUSB3\" is not ready!";
    EXPECT_THAT(ops.calls, ElementsAre("endRun", "beep", "R:" + failure, "S:" + failure, "N:" + failure,
                                       "R:Reason: permission denied (open: Permission denied)"));

    RecordingOps other; // another failure has no reason line, whatever the port said last
    // The same port error is set here, so a missing reason line can only be due to the failure
    // code.
    other.runPortError = ops.runPortError;
    WMUser(other, cNT_ERROR, cEX_PORT_IO);
    EXPECT_EQ(std::count_if(other.calls.begin(), other.calls.end(),
                            [](const std::string& call) { return call.starts_with("R:Reason"); }),
              0);
}

TEST(HandlerImageText, MinorVersionHasTwoDigitsAndFileSourceIsUsed) {
    // Kept because the header is global; it is put back before the expectations, so even a
    // throwing at() cannot leave the changed one behind.
    const TBl3FileHeader saved = gFileHeader;
    // Minor version 5 must appear as V1.05 in the image text, unlike the version notification,
    // which reports 1.5. The last two numbers give BL2.7.
    gFileHeader = TBl3FileHeader{26151, 1, 5, 16, 18, "01.01.2022 00:00:00", 2, 7};
    RecordingOps ops;
    WMUser(ops, cNT_CHECK, 0);
    gImageIndex = 0;
    WMUser(ops, cNT_DONE, 0);
    gImageIndex = -1;
    gFileHeader = saved;
    EXPECT_EQ(ops.calls.at(0), "R:Check Lumbra V1.05, A9b, BL2.7");
    // Index 3 because the check makes one call, and the completion then makes progress:100 and
    // endRun before its report.
    EXPECT_EQ(ops.calls.at(3), "R:Update Lumbra V1.05 succesfully completed.");
}

// Codes 43 and 44 count as known although one gives only a notice and the other restarts; 0, 30
// and 99 are those the table maps to the fatal text.
TEST(HandlerFailures, KnownFailureCodesAreThoseWithATextOfTheirOwn) {
    for (int32_t code : {10, 11, 20, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 60, 70})
        EXPECT_TRUE(isKnownFailure(code)) << code;
    for (int32_t code : {0, 1, 30, 53, 99, -10})
        EXPECT_FALSE(isKnownFailure(code)) << code;
}

TEST(ReportLine, StampsTwoDigitsPerPart) {
    // Zeroed first, so only the three time fields set below matter.
    std::tm early{};
    early.tm_hour = 9;
    early.tm_min = 5;
    early.tm_sec = 7;
    EXPECT_EQ(reportLine(early, "Progress 12%"), "09-05-07 -> Progress 12%");
    std::tm late{};
    late.tm_hour = 23;
    late.tm_min = 59;
    late.tm_sec = 59;
    // An empty text still gets the full stamp and arrow, including the trailing blank.
    EXPECT_EQ(reportLine(late, ""), "23-59-59 -> ");
}

} // namespace

} // namespace lumbra
