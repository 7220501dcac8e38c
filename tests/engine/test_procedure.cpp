/*
 * Runs the firmware update against a simulated logger and checks what it reports and what it
 * sends. A test first sets the logger's fields and the global switches, then calls run(), which
 * returns the notifications posted; records, frames, pauses and the port's state are checked after
 * it. A full run identifies the logger, takes it into its bootloader, identifies it again, reads
 * its device data, picks an image, erases, programs with the vector table last, starts the
 * application and identifies it once more. Many tests stop this path at one step and check what
 * was sent up to there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "engine/uExceptions1V0.h"
#include "link/LoggerCommands.h"
#include "tests/engine/ProcedureFixture.h"

namespace lumbra {

namespace {

using Procedure = ProcedureFixture;

// The last line of an image must equal this text exactly; one trailing space is enough to have the
// image refused.
constexpr char cEnd[] = ":00000001FF";

Notification error(int32_t code) {
    return {cNT_ERROR, code};
}

// Clears bit 7 of each frame's first byte and keeps the rest as the command, so a first byte of
// 0x8A gives 0x0A. No frame may be empty.
std::vector<uint8_t> commandBytes(const std::vector<Bytes>& frames) {
    std::vector<uint8_t> commands;
    for (const Bytes& f : frames)
        commands.push_back(static_cast<uint8_t>(f[0] & 0x7F));
    return commands;
}

// Needs no fixture and no run: the flag has to be true without an update having been started.
TEST(ProcedureModule, OffersTheInfoOnlyChoice) {
    EXPECT_TRUE(gInfoOnlyAllowed);
}

// Two pairs of class and version open the run: the application's (26151, 0x0110) and, after the
// bootloader entry, the bootloader's (0xC802, 0). cNT_VECTOR_TABLE carries 0 where the table is
// met and held back, and 1 where it is programmed.
TEST_F(Procedure, SuccessfulUpdateNotifiesInOrder) {
    const Notifications posted = run();
    const Notifications expected = {
        {cNT_CLASS, 26151},    {cNT_VERSION, 0x0110}, {cNT_CLASS, 0xC802},       {cNT_VERSION, 0}, {cNT_PLATFORM, 16},
        {cNT_PRINT, 18},       {cNT_INFO, 1},         {cNT_UPDATE_CLASS, 26151}, {cNT_CHECK, 1},   {cNT_UPDATE, tCMD0},
        {cNT_VECTOR_TABLE, 0}, {cNT_VECTOR_TABLE, 1}, {cNT_CLASS, 26151},        {cNT_DONE, tCMD0}};
    EXPECT_EQ(withoutProgress(posted), expected);

    // Every percentage from 1 to 98 once, in order, all before the vector table goes out.
    std::vector<int32_t> steps(98);
    std::iota(steps.begin(), steps.end(), 1);
    EXPECT_EQ(progressOf(posted), steps);
    const auto vectorProgrammed = std::find(posted.begin(), posted.end(), Notification{cNT_VECTOR_TABLE, 1});
    EXPECT_EQ(
        std::find_if(vectorProgrammed, posted.end(), [](const Notification& n) { return n.code == cNT_PROGRESS; }),
        posted.end());
    // The same number as posted with cNT_CHECK; it would be -1 had no image fitted.
    EXPECT_EQ(gImageIndex, 1);
}

TEST_F(Procedure, SuccessfulUpdateWireSequence) {
    run();
    // Both texts are command records (type 05) with one data byte. In the first the bytes 01, 00,
    // 00, 05 and 20 add up to 0x26, and 0x100 - 0x26 gives the checksum DA; the second, at address
    // 0x0060, adds up to 0x96 and ends in 6A.
    std::vector<std::string> expected = {":0100000520DA", ":01006005306A", commandLine(cBL_ERASE)};
    for (int32_t i = 0; i < 514; ++i)
        if (i != 32)
            expected.push_back(builtInLine(i));
    expected.push_back(builtInLine(32)); // the vector table, last
    expected.push_back(commandLine(cBL_START_APPLICATION));
    EXPECT_EQ(linesSent(), expected);

    const std::vector<Bytes> frames = framesSent();
    EXPECT_EQ(commandBytes(frames),
              (std::vector<uint8_t>{cFC_IDENTIFY, cFC_ENTER_BOOTLOADER, cFC_IDENTIFY, cFC_IDENTIFY}));
    // The first and last byte are cut off, which leaves the six bytes between them, with cGUARD1
    // ahead of cGUARD2.
    EXPECT_EQ(Bytes(frames[1].begin() + 1, frames[1].end() - 1), (Bytes{0x81, 0, cGUARD1, cGUARD2, 0, 0}));
    // The two pauses of 100 ms go with the wake frames. The 500 ms lie before the start record and
    // the 4000 ms after it; the cancel tests below pick their moment by these two values.
    EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{100, 100, 1, 500, 4000}));
    EXPECT_FALSE(port.isOpen());
}

// This bootloader class takes byte addresses where 0xC802 takes block numbers: the information
// block 0x60 is asked for at 0x60 * 64 = 0x1800. As the logger is already in its bootloader, a
// single identify is enough.
TEST_F(Procedure, SecondGenerationBootloaderReadsInformationBlockByByteAddress) {
    logger.inBootloader = true;
    logger.blClass = 0xC801;
    gInfoOnly = true;
    const Notifications posted = run();
    EXPECT_EQ(posted.front(), (Notification{cNT_CLASS, 0xC801}));
    EXPECT_EQ(posted.back(), error(cEX_INFO_ONLY));
    EXPECT_EQ(linesSent(), (std::vector<std::string>{":0100000520DA", commandLine(cBL_READ_MEMORY, 0x1800)}));
    EXPECT_EQ(commandBytes(framesSent()), std::vector<uint8_t>{cFC_IDENTIFY}) << "no bootloader entry";
}

// No device info or information block is requested, so platform, print and class information are
// posted as 0, and the zeros in the image header match them. Erase and start use the commands
// ending in _BL. newClass is what the logger reports after the start; it has to equal the image's
// class for the run to end in cNT_DONE.
TEST_F(Procedure, FirstGenerationBootloaderHasNoDeviceInfoAndOwnCommandBytes) {
    logger.inBootloader = true;
    logger.blClass = 0xC800;
    logger.newClass = 26113;
    const std::string first = dataLine(0x0100, 1);
    const std::string second = dataLine(0x0101, 2);
    useFileImage({26113, 1, 0, 0, 0, "", 2, 0}, {first, second, cEnd});
    const Notifications posted = run();
    EXPECT_EQ(withoutProgress(posted), (Notifications{{cNT_CLASS, 0xC800},
                                                      {cNT_VERSION, 0},
                                                      {cNT_PLATFORM, 0},
                                                      {cNT_PRINT, 0},
                                                      {cNT_INFO, 0},
                                                      {cNT_UPDATE_CLASS, 26113},
                                                      {cNT_CHECK, 0},
                                                      {cNT_UPDATE, tCMD0},
                                                      {cNT_CLASS, 26113},
                                                      {cNT_DONE, tCMD0}}));
    EXPECT_EQ(linesSent(), (std::vector<std::string>{commandLine(cBL_ERASE_BL), first, second,
                                                     commandLine(cBL_START_APPLICATION_BL)}));
}

// The application's class and version as the logger reports them, the state of the firmware check,
// and whether the update may go on into the bootloader.
struct FirmwareCase {
    uint16_t cls;
    uint16_t version;
    bool checkFirmware;
    bool entersBootloader;
};

class FirmwareCheck : public ProcedureFixture, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareCheck, DecidesOnTheBootloaderEntry) {
    const FirmwareCase& c = GetParam();
    logger.appClass = c.cls;
    logger.appVersion = c.version;
    gCheckFirmware = c.checkFirmware;
    // Ends an accepted run after the image choice, so that these cases never reach the erase.
    gInfoOnly = true;
    const Notifications posted = run();
    if (c.entersBootloader) {
        EXPECT_EQ(commandBytes(framesSent()), (std::vector<uint8_t>{cFC_IDENTIFY, cFC_ENTER_BOOTLOADER, cFC_IDENTIFY}));
        EXPECT_EQ(posted.back(), error(cEX_INFO_ONLY));
    } else {
        // Counts every write to the port, wake frames included, so a bootloader entry sent in
        // spite of the refusal would show up as a fourth.
        EXPECT_EQ(port.writes().size(), 3u) << "two wake frames and one identify";
        EXPECT_EQ(posted, (Notifications{{cNT_CLASS, c.cls}, {cNT_VERSION, c.version}, error(cEX_NO_UPDATE)}));
    }
}

// With the check on, 0x0100 and 0x01FF pass while their outer neighbours 0x00FF and 0x0200 do not,
// and class 26152 fails even with a version inside that range. With the check off, an unrelated
// class and version go through.
INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareCheck,
    ::testing::Values(FirmwareCase{26151, 0x0100, true, true}, FirmwareCase{26151, 0x01FF, true, true},
                      FirmwareCase{26151, 0x00FF, true, false}, FirmwareCase{26151, 0x0200, true, false},
                      FirmwareCase{26152, 0x0110, true, false}, FirmwareCase{12345, 0x0900, false, true}));

// The second identify still finds class 26151 instead of a bootloader class, so the run stops
// before any record is sent.
TEST_F(Procedure, ApplicationStillRunningAfterEntryFails) {
    logger.ignoreBootloaderEntry = true;
    const Notifications posted = run();
    EXPECT_EQ(posted, (Notifications{{cNT_CLASS, 26151},
                                     {cNT_VERSION, 0x0110},
                                     {cNT_CLASS, 26151},
                                     {cNT_VERSION, 0x0110},
                                     error(cEX_NO_UPDATE)}));
    EXPECT_TRUE(linesSent().empty());
}

// For platform 23 the run posts 0xFFFF as platform and as update class and sends no read request.
// With no class to match, the image choice then finds nothing.
TEST_F(Procedure, UnknownPlatformSkipsTheInformationBlock) {
    logger.platform = 23;
    const Notifications posted = run();
    EXPECT_EQ(linesSent(), std::vector<std::string>{":0100000520DA"});
    EXPECT_EQ(std::count(posted.begin(), posted.end(), Notification{cNT_PLATFORM, 0xFFFF}), 1);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), Notification{cNT_UPDATE_CLASS, 0xFFFF}), 1);
    EXPECT_EQ(posted.back(), error(cEX_NO_IMAGE));
}

// Silence here ends the run with an error, unlike an unanswered erase, which asks for a restart.
TEST_F(Procedure, DeviceInfoWithoutValidAnswerIsAnInvalidAnswer) {
    logger.silentCommands = {cBL_DEVICE_INFO};
    EXPECT_EQ(run().back(), error(cEX_INVALID_ANSWER));
    EXPECT_EQ(linesSent().size(), 5u) << "five attempts, then no further record";
}

TEST_F(Procedure, AnswerThatDoesNotParseIsAnInvalidAnswer) {
    // Its checksum pairs are right, so the link accepts it; the record parse does not.
    logger.answerOverride[cBL_READ_MEMORY] = "X" + recordLine(5, 0x60, std::vector<uint8_t>(64, 0)).substr(1);
    EXPECT_EQ(run().back(), error(cEX_INVALID_ANSWER));
    // Device info and a single read: an answer the link has accepted is not requested a second
    // time.
    EXPECT_EQ(linesSent().size(), 2u);
}

// The switches, what the logger reports about itself, and whether the image for class 26151,
// platform 16, print 18 and bootloader version 0 may be chosen for it.
struct ChoiceCase {
    const char* name;
    bool checkClass;
    bool checkPlatform;
    uint16_t infoClass;
    uint16_t platform;
    uint16_t print;
    uint16_t blVersion;
    bool fits;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageChoice : public ProcedureFixture, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ImageChoice, ChoosesOnlyAFittingImage) {
    const ChoiceCase& c = GetParam();
    gCheckClass = c.checkClass;
    gCheckPlatform = c.checkPlatform;
    logger.infoClass = c.infoClass;
    logger.platform = c.platform;
    logger.print = c.print;
    logger.blVersion = c.blVersion;
    // Stops the run right after the choice: a fitting image ends in cEX_INFO_ONLY, and nothing is
    // erased in either outcome.
    gInfoOnly = true;
    const Notifications posted = run();
    // Guards the index size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(posted.size(), 2u);
    // The check is posted before its result is known, so it comes last but one whether or not the
    // image fits.
    EXPECT_EQ(posted[posted.size() - 2], (Notification{cNT_CHECK, 1}));
    EXPECT_EQ(posted.back(), error(c.fits ? cEX_INFO_ONLY : cEX_NO_IMAGE));
    EXPECT_EQ(gImageIndex, c.fits ? 1 : -1);
    EXPECT_LE(linesSent().size(), 2u) << "nothing beyond device info and information block";
}

// Print and bootloader version have no switch: a mismatch refuses the image even with both checks
// off. The last case turns off the class check as well, because an unknown platform leaves the
// update class at 0xFFFF, which would not match 26151.
INSTANTIATE_TEST_SUITE_P(Table, ImageChoice,
                         ::testing::Values(ChoiceCase{"AllAgree", true, true, 26151, 16, 18, 0, true},
                                           ChoiceCase{"OtherClassChecked", true, true, 26152, 16, 18, 0, false},
                                           ChoiceCase{"OtherClassUnchecked", false, true, 26152, 16, 18, 0, true},
                                           ChoiceCase{"OtherPlatformChecked", true, true, 26151, 17, 18, 0, false},
                                           ChoiceCase{"OtherPlatformUnchecked", true, false, 26151, 17, 18, 0, true},
                                           ChoiceCase{"OtherPrintAlwaysChecked", false, false, 26151, 16, 19, 0, false},
                                           ChoiceCase{"OtherBootloaderVersion", false, false, 26151, 16, 18, 1, false},
                                           ChoiceCase{"UnknownPlatformChecked", true, true, 26151, 23, 18, 0, false},
                                           ChoiceCase{"UnknownPlatformUnchecked", false, false, 26151, 23, 18, 0,
                                                      true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Only the generation in the header changes from pass to pass. The neighbours 1 and 4 and the
// value 0xFFFF are refused although all other fields fit the logger.
TEST_F(Procedure, ImageGenerationMustBeTwoOrThree) {
    gInfoOnly = true;
    for (const uint16_t generation : {uint16_t{0xFFFF}, uint16_t{4}, uint16_t{1}, uint16_t{2}, uint16_t{3}}) {
        TBl3FileHeader header = fittingHeader();
        header.kest_bl = generation;
        useFileImage(header, {dataLine(0x100, 1), cEnd});
        const Notifications posted = run();
        // The file image is posted as number 0.
        EXPECT_EQ(posted[posted.size() - 2], (Notification{cNT_CHECK, 0}));
        const bool fits = generation == 2 || generation == 3;
        EXPECT_EQ(posted.back(), error(fits ? cEX_INFO_ONLY : cEX_NO_IMAGE)) << generation;
    }
}

// One image ends in the end record plus a space, the other has no end record at all. Both fail the
// same way, and no erase command may be among the lines sent.
TEST_F(Procedure, WrongEndOfImageFailsBeforeTheErase) {
    const std::vector<std::vector<std::string>> images = {{dataLine(0x100, 1), ":00000001FF "},
                                                          {dataLine(0x100, 1), dataLine(0x101, 1)}};
    for (const auto& lines : images) {
        useFileImage(fittingHeader(), lines);
        EXPECT_EQ(run().back(), error(cEX_LAST_LINE)) << lines.size() << " lines";
    }
    for (const std::string& line : linesSent())
        EXPECT_NE(line, commandLine(cBL_ERASE));
}

// The lines of a file image and the error code that has to end the run, the same for update and
// verify.
struct EmptyCase {
    const char* name;
    std::vector<std::string> lines;
    int32_t failure;
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << c.name;
}

// The image, and whether the verify runs instead of the update.
class EmptyImage : public ProcedureFixture, public ::testing::WithParamInterface<std::tuple<EmptyCase, bool>> {};

// An image without a 64-byte data record, or one that would harm the logger, is refused by
// the update and by the verify before anything but the wake frames goes out: the logger is
// neither identified nor taken into its bootloader. A line that does not convert is left to
// the line check, which names it.
TEST_P(EmptyImage, IsRefusedBeforeTheLoggerIsTouched) {
    // Each case runs twice, once with verify false and once with it true.
    const auto& [c, verify] = GetParam();
    useFileImage(fittingHeader(), c.lines);
    const Notifications posted = run(verify ? tCMD_VERIFY : tCMD0);

    EXPECT_EQ(posted.back(), error(c.failure));
    // An unconvertible line is the one failure found late, after the bootloader entry. The others
    // must leave exactly one notification and two wake frames of eight zero bytes each.
    if (c.failure != cEX_CONVERSION) {
        EXPECT_EQ(posted, Notifications{error(c.failure)});
        EXPECT_EQ(port.writes(), (std::vector<Bytes>{Bytes(8, 0), Bytes(8, 0)})) << "the wake frames only";
    } else {
        const std::vector<uint8_t> commands = commandBytes(framesSent());
        EXPECT_NE(std::find(commands.begin(), commands.end(), cFC_ENTER_BOOTLOADER), commands.end())
            << "the image is refused only after the bootloader entry";
    }
    for (const std::string& line : linesSent())
        EXPECT_NE(line, commandLine(cBL_ERASE));
}

// A data record of 16 bytes rather than 64: it does not count as content, so an image made up of
// such records is treated as empty.
const std::string cShortData = recordLine(0, 0x0200, std::vector<uint8_t>(16, 3));

// clang-format off
const EmptyCase cEmptyCases[] = {
    {"NoLines", {}, cEX_EMPTY_IMAGE},
    {"OnlyTheEndRecord", {cEnd}, cEX_EMPTY_IMAGE},
    {"OneShortDataRecord", {cShortData, cEnd}, cEX_EMPTY_IMAGE},
    {"NoEndRecordEither", {cShortData}, cEX_EMPTY_IMAGE},
    // 63 data bytes; 64 bytes of another type; an extended address record.
    {"AlmostDataRecords", {recordLine(0, 0x0200, std::vector<uint8_t>(63, 3)),
                           recordLine(2, 0x0201, std::vector<uint8_t>(64, 3)), recordLine(4, 0, {0, 1}), cEnd},
     cEX_EMPTY_IMAGE},
    {"UnconvertibleLine", {cShortData, ":0400000001", cEnd}, cEX_CONVERSION},
    {"DifferentRecordsAtOneBlock", {dataLine(0x0100, 1), dataLine(0x0101, 1), dataLine(0x0100, 2), cEnd},
     cEX_IMAGE_REFUSED},
    {"RecordBeyondTheMemory", {dataLine(0x0100, 1), dataLine(0xFFFF, 1), cEnd}, cEX_IMAGE_REFUSED},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, EmptyImage, ::testing::Combine(::testing::ValuesIn(cEmptyCases), ::testing::Bool()),
                         [](const auto& param) {
                             // Every case occurs once for each command, and googletest needs
                             // unique names, hence the suffix: NoLines becomes NoLinesUpdate and
                             // NoLinesVerify.
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "Verify" : "Update");
                         });

// The third line announces four data bytes but holds too few characters for them. It is reported
// by its index counted from 0, so as 2, and the valid line after it does not save the image.
TEST_F(Procedure, BrokenLineIsFoundBeforeTheErase) {
    useFileImage(fittingHeader(), {dataLine(0x100, 1), dataLine(0x101, 1), ":0400000001", dataLine(0x102, 1), cEnd});
    const Notifications posted = run();
    EXPECT_EQ(std::vector<Notification>(posted.end() - 3, posted.end()),
              (Notifications{{cNT_CHECK, 0}, {cNT_CONVERT_LINE, 2}, error(cEX_CONVERSION)}));
    EXPECT_EQ(linesSent(), (std::vector<std::string>{":0100000520DA", ":01006005306A"})) << "nothing erased";
}

// The answer is intact but is not the record that was sent. That is final: the line is named by
// its index, not sent again, and no start record follows.
TEST_F(Procedure, ReadBackThatDiffersIsAProgrammingError) {
    const std::string line10 = builtInLine(10);
    logger.readback = [&](const std::string& line) {
        return line == line10 ? dataLine(0x0152, 0xEE) : line; // a valid record, other text
    };
    const Notifications posted = run();
    EXPECT_EQ(std::vector<Notification>(posted.end() - 2, posted.end()),
              (Notifications{{cNT_PROGRAM_LINE, 10}, error(cEX_PROGRAMMING)}));
    EXPECT_EQ(linesSent().back(), line10);
}

TEST_F(Procedure, VectorTableReadBackThatDiffersNamesItsLine) {
    const std::string vectorLine = builtInLine(32);
    logger.readback = [&](const std::string& line) { return line == vectorLine ? dataLine(0x03DF, 0) : line; };
    const Notifications posted = run();
    EXPECT_EQ(std::vector<Notification>(posted.end() - 3, posted.end()),
              (Notifications{{cNT_VECTOR_TABLE, 1}, {cNT_PROGRAM_LINE, 32}, error(cEX_PROGRAMMING)}));
}

// A damaged answer says nothing about the memory, so the record is repeated instead of failing the
// run.
TEST_F(Procedure, ReadBackWithWrongChecksumIsSentAgain) {
    const std::string line5 = builtInLine(5);
    int answered = 0;
    logger.readback = [&](const std::string& line) {
        if (line != line5 || answered++ > 0)
            return line;
        std::string damaged = line;
        // Picks a digit that surely differs from the present one, so the checksum is wrong
        // whatever it was.
        damaged.back() = damaged.back() == '0' ? '1' : '0';
        return damaged;
    };
    EXPECT_EQ(run().back(), (Notification{cNT_DONE, tCMD0}));
    const auto lines = linesSent();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line5), 2);
}

// Both vector tables are held back and only vector2 is sent, after the last ordinary record. Lines
// of another type or with short data are not sent either. The percentages equal the line's index
// times 99 / 6, rounded down: index 2 gives 33, 4 gives 66 and 5 gives 82.
TEST_F(Procedure, OnlyTheLaterOfTwoVectorTablesIsProgrammedAfterTheRest) {
    const std::string vector1 = dataLine(0x03DF, 1);
    const std::string vector2 = dataLine(0x03DF, 2);
    const std::string extended = recordLine(4, 0, {0x00, 0x01});
    const std::string shortData = recordLine(0, 0x0200, std::vector<uint8_t>(16, 3));
    useFileImage(fittingHeader(),
                 {dataLine(0x100, 1), vector1, extended, vector2, shortData, dataLine(0x101, 1), cEnd});
    const Notifications posted = run();
    EXPECT_EQ(withoutProgress(posted), identifiedRunningLogger({{cNT_CHECK, 0},
                                                                {cNT_UPDATE, tCMD0},
                                                                {cNT_VECTOR_TABLE, 0},
                                                                {cNT_VECTOR_TABLE, 0},
                                                                {cNT_VECTOR_TABLE, 1},
                                                                {cNT_CLASS, 26151},
                                                                {cNT_DONE, tCMD0}}));
    const auto lines = linesSent();
    // The first three lines are device info, information block and erase; the comparison starts
    // with the first programmed record.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{dataLine(0x100, 1), dataLine(0x101, 1), vector2,
                                        commandLine(cBL_START_APPLICATION)}));
    // Lines 2 and 4 are not sent but count; the vector tables (1 and 3) do not step.
    EXPECT_EQ(progressOf(posted), (std::vector<int32_t>{33, 66, 82}));
}

// The image is for class 26151 but the started application reports 26152, so the run fails
// although every record was programmed.
TEST_F(Procedure, OtherClassAfterTheStartIsAFailedUpdate) {
    logger.newClass = 26152;
    const Notifications posted = run();
    EXPECT_EQ(std::vector<Notification>(posted.end() - 2, posted.end()),
              (Notifications{{cNT_CLASS, 26152}, error(cEX_UPDATE_FAILED)}));
}

// The erase is tried five times. cNT_COMM_RETRY then carries the command to repeat the run with,
// here tCMD0, and nothing is sent after the last attempt.
TEST_F(Procedure, UnansweredEraseAsksForARestart) {
    logger.silentCommands = {cBL_ERASE};
    const Notifications posted = run();
    EXPECT_EQ(posted.back(), (Notification{cNT_COMM_RETRY, tCMD0}));
    const auto lines = linesSent();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), commandLine(cBL_ERASE)), 5);
    EXPECT_EQ(lines.back(), commandLine(cBL_ERASE));
}

TEST_F(Procedure, CancelDuringThePauseStopsBeforeTheStartRecord) {
    // The hook runs inside the pause itself, so the cancel arrives after all records are
    // programmed and just before the start record would go out.
    clock.onSleep([](uint32_t ms) {
        if (ms == 500)
            gCancel = true;
    });
    const Notifications posted = run();
    EXPECT_EQ(posted.back(), error(cEX_CANCELLED));
    EXPECT_NE(linesSent().back(), commandLine(cBL_START_APPLICATION));
    EXPECT_FALSE(port.isOpen());
}

// Once the start record went out the new firmware runs: a cancel in the pause after it
// stops only the check, and says so.
TEST_F(Procedure, CancelAfterTheStartRecordStopsOnlyTheCheck) {
    clock.onSleep([](uint32_t ms) {
        if (ms == 4000)
            gCancel = true;
    });
    const Notifications posted = run();
    EXPECT_EQ(posted.back(), error(cEX_CANCELLED_STARTED));
    EXPECT_EQ(linesSent().back(), commandLine(cBL_START_APPLICATION));
    // The one match comes from the first identify of the running application; an identify after
    // the start would add a second.
    EXPECT_EQ(std::count(posted.begin(), posted.end(), Notification{cNT_CLASS, 26151}), 1) << "no identify after it";
    EXPECT_FALSE(port.isOpen());
}

TEST_F(Procedure, FormatFollowsTheUpdateFromBlock1023Down) {
    gFormatMemory = true;
    // Each block answers busy once before it is ready, which makes two status polls and one pause
    // of 100 ms per block.
    logger.busyPolls = 1;
    const Notifications posted = run();
    EXPECT_EQ(posted.back(), (Notification{cNT_DONE, tCMD0}));

    // Programming fills 1..49, the format 50..99; each percentage once.
    std::vector<int32_t> steps(99);
    std::iota(steps.begin(), steps.end(), 1);
    EXPECT_EQ(progressOf(posted), steps);
    const auto format = std::find(posted.begin(), posted.end(), Notification{cNT_FORMAT, 0});
    ASSERT_NE(format, posted.end());
    // The last percentage before the format begins is 49, so programming and format share one
    // scale without a gap or a repeat.
    EXPECT_EQ(progressOf(Notifications(posted.begin(), format)).back(), 49);

    std::vector<Bytes> memory;
    for (const Bytes& f : framesSent())
        if ((f[0] & 0x7F) == cFC_MEMORY)
            memory.push_back(f);
    EXPECT_EQ(memory.front(), (Bytes{0x8A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2B}));
    std::vector<int> blocks;
    int polls = 0;
    for (const Bytes& f : memory) {
        if (f[1] == cFMT_BLOCK) {
            // The guard bytes stand in the reverse order of the bootloader entry, where cGUARD1
            // comes first.
            EXPECT_EQ(f[5], cGUARD2);
            EXPECT_EQ(f[6], cGUARD1);
            // The block number is sent low byte first: 1023 is 0x03FF, so f[3] is 0xFF and f[4] is
            // 0x03.
            blocks.push_back(f[3] | (f[4] << 8));
        }
        polls += f[1] == cFMT_STATUS;
    }
    ASSERT_EQ(blocks.size(), 1024u);
    // The number falls by one per frame, from 1023 at index 0 to 0 at index 1023, so no block is
    // skipped or formatted twice.
    for (size_t i = 0; i < blocks.size(); ++i)
        ASSERT_EQ(blocks[i], 1023 - static_cast<int>(i));
    EXPECT_EQ(polls, 2 * 1024);
    EXPECT_EQ(memory.back()[1], cFMT_END);

    // The run's last frame; its final byte is left out of the comparison.
    const Bytes final = framesSent().back();
    EXPECT_EQ(Bytes(final.begin(), final.end() - 1), (Bytes{0x85, 2, 0, cGUARD1, cGUARD2, 0, 0}));
    const auto sleeps = clock.sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100u), 2 + 1024) << "wake pauses and one per busy poll";
    EXPECT_EQ(std::vector<uint32_t>(sleeps.end() - 2, sleeps.end()), (std::vector<uint32_t>{10, 2000}));
}

// A busyPolls of -1 keeps the first block busy for good. The run gives up on it after its
// twentieth poll and does not go on to the next block.
TEST_F(Procedure, BlockThatStaysBusyFailsAfterTwentyPolls) {
    gFormatMemory = true;
    logger.busyPolls = -1;
    const Notifications posted = run();
    EXPECT_EQ(posted.back(), error(cEX_FORMAT_FAILED));
    int blocks = 0;
    int polls = 0;
    for (const Bytes& f : framesSent()) {
        blocks += (f[0] & 0x7F) == cFC_MEMORY && f[1] == cFMT_BLOCK;
        polls += (f[0] & 0x7F) == cFC_MEMORY && f[1] == cFMT_STATUS;
    }
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(polls, 20);
    const auto sleeps = clock.sleeps();
    // The last 21 pauses are one of 10 ms and then one of 100 ms for each poll, the twentieth
    // included: 10 + 20 * 100 = 2010 ms until the failure.
    EXPECT_EQ(std::vector<uint32_t>(sleeps.end() - 21, sleeps.end()),
              (std::vector<uint32_t>{10,  100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                                     100, 100, 100, 100, 100, 100, 100, 100, 100, 100}));
}

// The format has to be asked for through gFormatMemory; a plain update must not send a single
// frame with the memory command.
TEST_F(Procedure, WithoutFormatNoMemoryFrameIsSent) {
    run();
    for (const Bytes& f : framesSent())
        EXPECT_NE(f[0] & 0x7F, cFC_MEMORY);
}

} // namespace

} // namespace lumbra
