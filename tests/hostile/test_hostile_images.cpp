// Hostile image files: a sparse gigabyte, a header followed by a gigabyte without a line
// break, more than the size limit of valid lines, garbage and over-long record lines, and
// header values of 100,000 characters. Loading either refuses them with a clear message, or
// the update procedure refuses the image before it erases anything; nothing hangs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "cli/CliOptions.h"
#include "engine/uExceptions1V0.h"
#include "images/uImages.h"
#include "tests/hostile/HostileKit.h"
#include "tests/support/FakeLogger.h"

namespace lumbra {

using ::testing::HasSubstr;

namespace {

// 1,073,741,824 bytes, sixteen times the 64 MiB named in the size refusal.
constexpr long long cGigabyte = 1LL << 30;

// Holds a temporary folder with the settings and the image file of one test. Tests that load in
// this process change the globals gFileLines and gImageIndex, so the destructor puts both back for
// the next test. The updater runs as a separate process and sees none of these globals, only the
// file and the settings folder.
class HostileImage : public ::testing::Test {
protected:
    HostileImage() { enableInternalMode(configHome); }
    ~HostileImage() override {
        gFileLines.clear();
        gImageIndex = cNoImageSource;
    }

    // Loads path as the file source would be loaded for a run; the error text if it throws.
    std::string loadThrows(const std::string& path) {
        // Cleared first, so that expectNothingLoaded can tell afterwards whether the failed load
        // selected the file source.
        gImageIndex = cNoImageSource;
        try {
            loadImageFile(path);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so an empty text
        // is returned and the caller's substring check fails as well.
        ADD_FAILURE() << "loading did not fail";
        return {};
    }

    // Meaningful only if gImageIndex was set to cNoImageSource before the load, as loadThrows and
    // the sparse-file test do.
    void expectNothingLoaded() {
        EXPECT_TRUE(gFileLines.empty());
        EXPECT_EQ(gImageIndex, cNoImageSource);
    }

    UpdaterResult update(const std::string& file, const SimulatedLogger& logger) {
        return runUpdater({"--port", logger.port(), "--file", file, "--max-restarts", "0"}, configHome);
    }

    // dir must stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared. All three are ready before the constructor's
    // body uses configHome.
    TempDir dir;
    const std::string configHome = dir.file("config");
    const std::string imageFile = dir.file("image.hex");
};

// The file is one hole that reads as zero bytes, so there is no header at all. That makes
// loadImageFile return false, whereas a file that has a header but breaks a limit makes it throw.
TEST_F(HostileImage, SparseGigabyteWithoutLineBreaksIsNotLoaded) {
    writeSparseFile(imageFile, "", cGigabyte);
    gImageIndex = cNoImageSource;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loadImageFile(imageFile));
    EXPECT_LT(std::chrono::steady_clock::now() - start, cPromptly);
    expectNothingLoaded();

    SimulatedLogger logger(loggerSettings());
    const UpdaterResult r = update(imageFile, logger);
    EXPECT_EQ(r.status, cExitUsage);
    EXPECT_THAT(r.err, HasSubstr("cannot load the image file \"" + imageFile + "\""));
    // No request at all means the program gave up on the file before it spoke to the logger, which
    // is stricter than untouched.
    EXPECT_TRUE(logger.state().requests.empty());
}

// The eight header lines are good, so loading gets past them and meets the hole as a single
// endless line. The line limit has to stop it there; reading on to the line's end would take the
// whole gigabyte.
TEST_F(HostileImage, HeaderThenAGigabyteWithoutLineBreakIsRefusedByItsLineLength) {
    writeSparseFile(imageFile, builtInHeader(), cGigabyte);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(loadThrows(imageFile), HasSubstr("line longer than"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, cPromptly);
    expectNothingLoaded();

    SimulatedLogger logger(loggerSettings());
    const UpdaterResult r = update(imageFile, logger);
    EXPECT_EQ(r.status, cExitUsage);
    EXPECT_THAT(r.err, HasSubstr("line longer than"));
    EXPECT_TRUE(logger.state().requests.empty());
}

TEST_F(HostileImage, ValidLinesBeyondTheSizeLimitAreRefused) {
    {
        // The inner block closes the stream, so everything buffered is in the file before it is
        // loaded.
        std::ofstream out(imageFile, std::ios::binary);
        out << builtInHeader();
        const std::string records = builtInRecords();
        // Whole copies of the records are written until their total exceeds the limit. The test is
        // <=, so a total of exactly the limit still gets one more copy, and the records alone are
        // too large even without the header.
        for (std::size_t written = 0; written <= cMaxImageFileSize; written += records.size())
            out << records;
    }
    EXPECT_THAT(loadThrows(imageFile), HasSubstr("larger than 64 MiB"));
    expectNothingLoaded();

    SimulatedLogger logger(loggerSettings());
    const UpdaterResult r = update(imageFile, logger);
    EXPECT_EQ(r.status, cExitUsage);
    EXPECT_THAT(r.err, HasSubstr("larger than 64 MiB"));
}

// Gives lines of 20 to 219 arbitrary bytes. The fixed seed makes them the same in every run, so a
// failure can be repeated.
std::string randomBinaryLines(int lines) {
    std::mt19937 random(11);
    std::string text;
    for (int i = 0; i < lines; ++i) {
        std::string line(static_cast<size_t>(20 + random() % 200), ' ');
        for (char& c : line) {
            c = static_cast<char>(random());
            // A line break would cut the line in two, and an equals sign could make it look like a
            // header line with a key and a value.
            if (c == '\n' || c == '\r' || c == '=')
                c = '?';
        }
        text += line + "\n";
    }
    return text;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A record line of 70 data bytes: length and checksum agree, yet it is longer than 139.
std::string overLongRecordLine() {
    // 0x46 is the count of 70, followed by block 0x0148 and type 00. The line is 9 + 140 + 2 = 151
    // characters long.
    std::string line = ":46014800";
    uint8_t sum = 0x46 + 0x01 + 0x48;
    for (int i = 0; i < 70; ++i) {
        line += "A5";
        sum = static_cast<uint8_t>(sum + 0xA5);
    }
    char checksum[3];
    // The checksum brings the sum of all bytes to 0 modulo 256: 0x8F for the first four bytes plus
    // 70 times 0xA5 leaves 0xAD, so the line ends in 53.
    std::snprintf(checksum, sizeof checksum, "%02X", static_cast<uint8_t>(-sum));
    return line + checksum;
}

// These files have a good header and load, so the refusal comes from the update procedure: the
// exit status is its exception code, not cExitUsage.
TEST_F(HostileImage, GarbageRecordLinesAreRefusedBeforeTheErase) {
    const std::string end = ":00000001FF\n";
    const std::string records = builtInRecords();
    // Cuts off the last 12 characters, which relies on the built-in image ending with exactly this
    // end record and its line break.
    const std::string dataOnly = records.substr(0, records.size() - end.size());
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* notice;
    };
    // Each body has one defect. The conversion cases keep a correct end record, so they cannot
    // fail as cEX_LAST_LINE instead, and the lower-case one changes only the lines before it.
    const Case cases[] = {
        {"binary lines", randomBinaryLines(300) + end, cEX_CONVERSION, "Aborted because conversion error!"},
        {"lower-case digits", lowerCase(dataOnly) + end, cEX_CONVERSION, "Aborted because conversion error!"},
        {"record longer than 139", overLongRecordLine() + "\n" + records, cEX_CONVERSION,
         "Aborted because conversion error!"},
        {"no end record", dataOnly, cEX_LAST_LINE, "Aborted because last line is wrong !"},
        {"blank after the end record", dataOnly + ":00000001FF \n", cEX_LAST_LINE,
         "Aborted because last line is wrong !"},
        {"only the end record", end, cEX_EMPTY_IMAGE, "Aborted because the image holds no data record!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of the statement, so the updater finds the
        // complete file; trunc removes the previous case's content.
        std::ofstream(imageFile, std::ios::binary | std::ios::trunc) << builtInHeader() << c.body;
        // A new logger for each case, so that requests recorded in one case cannot decide the
        // next.
        SimulatedLogger logger(loggerSettings());
        const UpdaterResult r = update(imageFile, logger);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, HasSubstr(std::string("Notice: ") + c.notice));
        EXPECT_TRUE(untouched(logger));
    }
}

TEST_F(HostileImage, GarbageWithoutHeaderIsNotLoaded) {
    std::ofstream(imageFile, std::ios::binary) << randomBinaryLines(2000);
    SimulatedLogger logger(loggerSettings());
    const UpdaterResult r = update(imageFile, logger);
    EXPECT_EQ(r.status, cExitUsage);
    EXPECT_THAT(r.err, HasSubstr("cannot load the image file"));
    EXPECT_TRUE(logger.state().requests.empty());
}

// A file whose records would harm the logger is refused by the update and the verify before
// the port is opened, with the window's text naming its lines.
TEST_F(HostileImage, ImageThatWouldHarmTheLoggerIsRefusedBeforeThePortIsOpened) {
    const std::string records = builtInRecords();
    const std::string end = ":00000001FF\n";
    const std::string dataOnly = records.substr(0, records.size() - end.size());
    const struct {
        std::string body;
        std::string harm;
    } cases[] = {
        // Line 19 holds the built-in image's block 0x0152.
        {dataOnly + dataLine(0x0152, 0x5A) + "\n" + end, "lines 19 and 523 write different data to block 0x0152"},
        {dataLine(0xFFFF, 1) + "\n" + records,
         "line 9 writes block 0xFFFF, beyond the logger's memory (BL3 reaches block 0x3FFF at most)"},
    };
    for (const auto& c : cases) {
        std::ofstream(imageFile, std::ios::binary | std::ios::trunc) << builtInHeader() << c.body;
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(c.harm + (verify ? " (verify)" : " (update)"));
            SimulatedLogger logger(loggerSettings());
            std::vector<std::string> args = {"--port", logger.port(), "--file", imageFile, "--max-restarts", "0"};
            // The word verify goes before the options; without it the same arguments run an
            // update.
            if (verify)
                args.insert(args.begin(), "verify");
            const UpdaterResult r = runUpdater(args, configHome);
            EXPECT_EQ(r.status, cExitUsage);
            // The whole error output is compared, so any additional notice would fail the test
            // too.
            EXPECT_EQ(r.err, "lumbra-update-cli: Image file \"" + imageFile + "\" refused: " + c.harm + "\n");
            EXPECT_TRUE(logger.state().requests.empty());
        }
    }
}

// A UTF-8 byte-order mark before the header, as some editors write it, is skipped: the image
// fits the logger and the update completes.
TEST_F(HostileImage, ByteOrderMarkBeforeTheHeaderIsSkippedAndTheUpdateCompletes) {
    std::ofstream(imageFile, std::ios::binary) << "\xEF\xBB\xBF" << builtInHeader() << builtInRecords();
    SimulatedLogger logger(loggerSettings());
    const UpdaterResult r = update(imageFile, logger);
    EXPECT_EQ(r.status, cExitDone);
    EXPECT_THAT(r.err, HasSubstr("succesfully completed."));
    EXPECT_TRUE(logger.holdsBuiltInImage());
}

// The header with one line replaced.
std::string headerWith(int lineIndex, const std::string& line) {
    // Finds the line by stepping over lineIndex line breaks, counted from 0 in the order
    // builtInHeader writes them: 0 is bootloader, 2 is class, 7 is date. The line break itself
    // stays, so line must not bring its own. An index above 7 is not supported.
    std::string header = builtInHeader();
    size_t begin = 0;
    for (int i = 0; i < lineIndex; ++i)
        begin = header.find('\n', begin) + 1;
    const size_t end = header.find('\n', begin);
    return header.replace(begin, end - begin, line);
}

TEST_F(HostileImage, DateOf100000CharactersIsKeptAndTheUpdateCompletes) {
    const std::string date(100000, '7');
    std::ofstream(imageFile, std::ios::binary) << headerWith(7, "date=" + date) << builtInRecords();
    // Reading the header in this process shows that the date is kept whole; the updater's run
    // below shows only that such a date does no harm.
    readImageFileHeader(imageFile);
    EXPECT_EQ(gFileHeader.kest_date, date);

    SimulatedLogger logger(loggerSettings());
    const UpdaterResult r = update(imageFile, logger);
    EXPECT_EQ(r.status, cExitDone);
    EXPECT_THAT(r.err, HasSubstr("succesfully completed."));
    EXPECT_TRUE(logger.holdsBuiltInImage());
}

TEST_F(HostileImage, OtherValuesAndKeysOf100000CharactersAreRefused) {
    struct Case {
        const char* name;
        int line;
        std::string text;
        int status;
        const char* message;
    };
    // The first two cases fail while loading. The third file loads, but its bootloader value does
    // not fit the logger, so the procedure ends with cEX_NO_IMAGE. Requests may have been sent by
    // then, which is why the loop checks untouched and not an empty request list.
    const Case cases[] = {
        {"class of 100000 digits", 2, std::string("class=").append(100000, '6'), cExitUsage,
         "cannot load the image file"},
        {"key of 100000 characters", 1, std::string(100000, 'k').append("=0"), cExitUsage,
         "cannot load the image file"},
        {"bootloader of 100000 characters", 0, std::string("bootloader=").append(100000, '3'), cEX_NO_IMAGE,
         "There is no update available or the logger has another update ID!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(imageFile, std::ios::binary | std::ios::trunc) << headerWith(c.line, c.text) << builtInRecords();
        SimulatedLogger logger(loggerSettings());
        const UpdaterResult r = update(imageFile, logger);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_TRUE(untouched(logger));
    }
}

// An image file's name that would control the terminal (a name from a folder's listing) is
// quoted in the refusal escaped, whichever way the load failed: no such file, a folder.
TEST_F(HostileImage, AFileNameThatWouldControlTheTerminalIsQuotedEscaped) {
    // Holds an escape sequence that clears the screen, the control character U+009B as its two
    // UTF-8 bytes, and a bell. The literal is split because the hex escape would otherwise take in
    // the digits 1A that follow.
    const std::string name = "image\x1B[2J\xC2\x9B"
                             "1A\x07.hex";
    const std::string shown = "image\\x1B[2J\\x9B1A\\x07.hex";
    // Creates a folder that bears the image's name. The same name directly under dir does not
    // exist, so the two passes of the loop cover both kinds of failure.
    std::filesystem::create_directories(dir.file("folder/" + name));
    for (const std::string& folder : {dir.file(""), dir.file("folder/")}) {
        SCOPED_TRACE(folder);
        SimulatedLogger logger(loggerSettings());
        const UpdaterResult r = update(folder + name, logger);
        EXPECT_EQ(r.status, cExitUsage);
        EXPECT_THAT(r.err, HasSubstr("cannot load the image file \"" + folder + shown + "\""));
        // The match above would still pass if the raw name appeared elsewhere in the output, so
        // the escape and bell characters are searched for as well.
        EXPECT_EQ(r.err.find_first_of("\x1B\x07"), std::string::npos) << r.err;
        EXPECT_TRUE(untouched(logger));
    }
}

} // namespace

} // namespace lumbra
