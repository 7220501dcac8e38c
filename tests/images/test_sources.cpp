/*
 * Exercises one lookup interface over two kinds of image: a built-in one, numbered 1, and one
 * loaded from a text file, numbered 0. The file image lives in the globals gFileLines and
 * gFileHeader, and gImageIndex selects the source for getters called without a number. Loading a
 * file fills both globals and selects source 0, and reading a header alone replaces only the
 * header. Because this state outlives a test, the fixture resets it before and after each one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "images/uImages.h"
#include "tests/support/TempDir.h"

namespace lumbra {

namespace {

// Several tests damage this text by finding a piece such as "versionL=5" and replacing exactly its
// 10 characters. Changing a key or value here means changing those searches and lengths too.
const std::string cHeaderText = "bootloader=3\n"
                                "bootloader version=2\n"
                                "class=26135\n"
                                "versionH=1\n"
                                "versionL=5\n"
                                "platform=16\n"
                                "print=39\n"
                                "date=24.12.2024 10:00:00\n";

// The count byte 40 announces 64 data bytes that do not follow. The loading tests still accept the
// line, so loading keeps record text without checking it as a record.
const std::string cRecordA = ":400148000102";
const std::string cRecordB = ":400149000304";
const std::string cEndRecord = ":00000001FF";

class ImageSources : public ::testing::Test {
protected:
    void SetUp() override { resetSources(); }
    void TearDown() override { resetSources(); }

    // Restores the state of "nothing loaded": no lines, a default header and no selected source.
    // Omitting one of the three would let a test pass on what an earlier one left.
    static void resetSources() {
        gFileLines.clear();
        gFileHeader = TBl3FileHeader{};
        gImageIndex = cNoImageSource;
    }

    TempDir dir;
};

// A number that is no source gives 0xFFFF in these fields, whereas a default file header has class
// 0, so the two cases can be told apart.
void expectNoSourceHeader(const TBl3FileHeader& header) {
    EXPECT_EQ(header.kest_class, 0xFFFF);
    EXPECT_EQ(header.kest_platform, 0xFFFF);
    EXPECT_EQ(header.kest_print, 0xFFFF);
}

} // namespace

TEST_F(ImageSources, BuiltInImage) {
    EXPECT_EQ(embeddedImageCount(), 1);
    EXPECT_EQ(getLastLineIndex(1), 514);
    // The values stand in the order class, versionH, versionL, platform, print, date, bootloader,
    // bootloader version. The other header literals here follow the same order.
    EXPECT_EQ(getImageHeader(1), (TBl3FileHeader{26151, 1, 16, 16, 18, "02.11.2021 08:32:16", 3, 0}));
    gImageIndex = 1;
    EXPECT_EQ(getLastLineIndex(), 514);
    EXPECT_EQ(getImageLine(514), cEndRecord);
    // Nine characters cover the colon, the count 40, the address 03DF and the type 00, so the data
    // itself is not compared.
    EXPECT_EQ(getImageLine(32).substr(0, 9), ":4003DF00");
}

TEST_F(ImageSources, NumbersThatAreNoSource) {
    // With one built-in image the valid numbers are 0 and 1. The extreme values show that the
    // range check holds at both ends of the type.
    for (const int32_t source : {-1, 2, 3, 100, INT32_MIN, INT32_MAX}) {
        // The outputs start with junk so that the checks below prove a refused access overwrites
        // them, whichever item was asked for.
        TBl3FileHeader header{1, 2, 3, 4, 5, "x", 6, 7};
        int32_t last = 99;
        std::string line = "stale";
        for (const int32_t item : {0, 1, 2}) {
            EXPECT_FALSE(imageAccess(source, item, 0, header, last, line)) << source;
            expectNoSourceHeader(header);
            EXPECT_EQ(last, 0);
            EXPECT_EQ(line, "");
        }
        expectNoSourceHeader(getImageHeader(source));
        EXPECT_EQ(getLastLineIndex(source), 0);
    }
    EXPECT_EQ(getImageLine(0), "") << "gImageIndex -1 selects no source";
}

TEST_F(ImageSources, ItemsAndIndexesOutsideASource) {
    gFileLines = {cRecordA, cEndRecord};
    TBl3FileHeader header;
    int32_t last = 0;
    std::string line;
    for (const int32_t source : {0, 1}) {
        EXPECT_FALSE(imageAccess(source, 3, 0, header, last, line));
        EXPECT_FALSE(imageAccess(source, -1, 0, header, last, line));
        const int32_t lastIndex = getLastLineIndex(source);
        // For the two-line file image the last index is 1, so 2 is the first index refused above
        // it.
        for (const int32_t index : {-1, lastIndex + 1, INT32_MAX, INT32_MIN}) {
            line = "stale";
            EXPECT_FALSE(imageAccess(source, cImageItemLine, index, header, last, line));
            EXPECT_EQ(line, "") << "source " << source << " index " << index;
        }
        EXPECT_TRUE(imageAccess(source, cImageItemLine, lastIndex, header, last, line));
        EXPECT_EQ(line, cEndRecord);
    }
}

TEST_F(ImageSources, FileSource) {
    // An empty file image gives -1, so a loop from 0 up to the last index does not run. A number
    // that is no source gives 0 instead.
    EXPECT_EQ(getLastLineIndex(0), -1) << "empty file image";
    gFileHeader = TBl3FileHeader{26151, 1, 17, 16, 18, "d", 3, 0};
    gFileLines = {cRecordA, cRecordB, cEndRecord};
    gImageIndex = 0;
    EXPECT_EQ(getImageHeader(0), gFileHeader);
    EXPECT_EQ(getLastLineIndex(), 2);
    EXPECT_EQ(getImageLine(1), cRecordB);
}

// A caller may change the header it receives: neither the global file header nor the built-in
// image follows the change.
TEST_F(ImageSources, HeadersAreCopies) {
    gFileHeader.kest_date = "file";
    TBl3FileHeader fromFile = getImageHeader(0);
    fromFile.kest_date = "changed";
    fromFile.kest_class = 1;
    EXPECT_EQ(gFileHeader.kest_date, "file");
    EXPECT_EQ(gFileHeader.kest_class, 0);

    TBl3FileHeader builtIn = getImageHeader(1);
    builtIn.kest_date.clear();
    builtIn.kest_verL = 99;
    EXPECT_EQ(getImageHeader(1).kest_date, "02.11.2021 08:32:16");
    EXPECT_EQ(getImageHeader(1).kest_verL, 16);
}

TEST_F(ImageSources, LoadingAFileKeepsTheLinesWithoutEquals) {
    // After the header come an extra "=" line, a record, a colon line containing "=", an empty
    // line, a record ending in CR LF and the end record. Both "=" lines are dropped, the empty one
    // stays and the CR is removed, which leaves four lines.
    const std::string path = dir.write("image.hex", cHeaderText + "ninth=value\n" + cRecordA + "\n:4001=00\n\n" +
                                                        cRecordB + "\r\n" + cEndRecord + "\n");
    EXPECT_TRUE(loadImageFile(path));
    EXPECT_EQ(gImageIndex, 0);
    EXPECT_EQ(gFileHeader, (TBl3FileHeader{26135, 1, 5, 16, 39, "24.12.2024 10:00:00", 3, 2}));
    EXPECT_EQ(gFileLines, (std::vector<std::string>{cRecordA, "", cRecordB, cEndRecord}));
    EXPECT_EQ(getLastLineIndex(0), 3);
}

// Record lines are named by their lines in the file: header and "=" lines counted, empty
// lines too; a built-in image as the file it was made from, eight header lines first.
TEST_F(ImageSources, RecordLinesKeepTheirLineNumbersInTheFile) {
    ASSERT_TRUE(loadImageFile(dir.write("image.hex", cHeaderText + "ninth=value\n" + cRecordA + "\n:4001=00\n\n" +
                                                         cRecordB + "\r\n" + cEndRecord + "\n")));
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i <= getLastLineIndex(0); ++i)
        numbers.push_back(fileLineNumber(0, i));
    EXPECT_EQ(numbers, (std::vector<int32_t>{10, 12, 13, 14}));
    // Index 0 follows eight header lines, hence 0 + 8 + 1 = 9, and index 514 gives 523.
    EXPECT_EQ(fileLineNumber(1, 0), 9);
    EXPECT_EQ(fileLineNumber(1, 514), 523);
    gFileLines = {cRecordA, cEndRecord}; // filled otherwise: numbered as the built-in image
    EXPECT_EQ(fileLineNumber(0, 1), 10);
}

// Some editors begin a text file with the UTF-8 byte-order mark: it is skipped at the start of
// the file only, by the loading and by the header read alone.
TEST_F(ImageSources, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    const TBl3FileHeader header{26135, 1, 5, 16, 39, "24.12.2024 10:00:00", 3, 2};
    const std::string path = dir.write("mark.hex", mark + cHeaderText + cRecordA + "\n" + cEndRecord + "\n");
    ASSERT_TRUE(loadImageFile(path));
    EXPECT_EQ(gFileHeader, header);
    EXPECT_EQ(gFileLines, (std::vector<std::string>{cRecordA, cEndRecord}));
    // Cleared so that the next comparison cannot succeed on the header left by the load.
    gFileHeader = {};
    readImageFileHeader(path);
    EXPECT_EQ(gFileHeader, header);

    // Part of a mark is no mark: the first key differs.
    ASSERT_TRUE(loadImageFile(dir.write("part.hex", mark.substr(0, 2) + cHeaderText + cEndRecord + "\n")));
    // An unrecognised first key does not fail the load; the field it would have filled reads
    // 0xFFFF.
    EXPECT_EQ(gFileHeader.kest_bl, 0xFFFF);
    // A mark on a later line is part of that line: its key differs and its value is empty.
    std::string later = cHeaderText;
    later.insert(later.find("bootloader version"), mark);
    EXPECT_FALSE(loadImageFile(dir.write("later.hex", later + cEndRecord + "\n")));
    // A file of the mark alone has no header to read.
    EXPECT_FALSE(loadImageFile(dir.write("alone.hex", mark)));
}

TEST_F(ImageSources, FullSizeFile) {
    std::string text = cHeaderText;
    // 514 records and the end record make 515 lines, the size of the built-in image.
    for (int i = 0; i < 514; ++i) {
        text += cRecordA + "\n";
    }
    text += cEndRecord; // no line break after the last line
    EXPECT_TRUE(loadImageFile(dir.write("full.hex", text)));
    EXPECT_EQ(gFileLines.size(), 515u);
    EXPECT_EQ(gFileLines[514], cEndRecord);
    EXPECT_EQ(getLastLineIndex(0), 514);
    EXPECT_EQ(gImageIndex, 0);
}

TEST_F(ImageSources, UnusableFileLeavesNoFileImage) {
    std::string badValue = cHeaderText;
    badValue.replace(badValue.find("versionL=5"), 10, "versionL=five");
    // Each of these makes the load return false instead of throwing: no file, a directory, a value
    // that is no number, a header cut short and an empty file.
    const std::vector<std::string> paths{
        (dir.path() / "missing.hex").string(),
        dir.path().string(),
        dir.write("bad.hex", badValue + cRecordA + "\n" + cEndRecord + "\n"),
        dir.write("short.hex", "bootloader=3\nclass=1\n"),
        dir.write("empty.hex", ""),
    };
    for (const std::string& path : paths) {
        gFileLines = {cRecordA, cEndRecord}; // left over from an earlier load
        gImageIndex = cNoImageSource;
        EXPECT_FALSE(loadImageFile(path)) << path;
        EXPECT_TRUE(gFileLines.empty()) << path;
        EXPECT_EQ(gImageIndex, cNoImageSource) << path;
    }
}

TEST_F(ImageSources, FailedLoadKeepsTheHeaderFieldsReadBeforeTheFailure) {
    gFileHeader = TBl3FileHeader{1, 2, 3, 4, 5, "old", 6, 7};
    std::string text = cHeaderText;
    text.replace(text.find("versionH=1"), 10, "versionH=");
    EXPECT_FALSE(loadImageFile(dir.write("bad.hex", text)));
    // Fields are stored as they are read. Bootloader, its version and the class precede the empty
    // versionH and are new; from versionH on, the old values 2, 3, 4, 5 and "old" remain.
    EXPECT_EQ(gFileHeader, (TBl3FileHeader{26135, 2, 3, 4, 5, "old", 3, 2}));
}

TEST_F(ImageSources, OverlongLineAfterAGoodHeaderIsAnError) {
    const std::string path = dir.write("long.hex", cHeaderText + std::string(cMaxImageFileLine + 1, 'A') + "\n");
    // The header is good here, so the failure comes while the record lines are read and is thrown,
    // not returned as false. No partial image may remain.
    EXPECT_THROW(loadImageFile(path), std::runtime_error);
    EXPECT_TRUE(gFileLines.empty());
    EXPECT_EQ(gImageIndex, cNoImageSource);
}

TEST_F(ImageSources, ReadingOnlyAHeaderLeavesTheLoadedLines) {
    ASSERT_TRUE(loadImageFile(dir.write("a.hex", cHeaderText + cRecordA + "\n" + cEndRecord)));
    const std::vector<std::string> linesOfA = gFileLines;
    std::string headerOfB = cHeaderText;
    headerOfB.replace(headerOfB.find("class=26135"), 11, "class=26145");
    gImageIndex = cNoImageSource;

    readImageFileHeader(dir.write("b.hex", headerOfB));
    // Reading a header also selects source 0, so the header of one file can then stand beside the
    // lines of another.
    EXPECT_EQ(gImageIndex, 0);
    EXPECT_EQ(getImageHeader(0).kest_class, 26145);
    EXPECT_EQ(gFileLines, linesOfA);
}

TEST_F(ImageSources, ReadingOnlyAHeaderReportsErrors) {
    std::string badValue = cHeaderText;
    // The blank after 39 is not trimmed, and the message quotes it. Unlike loadImageFile, reading
    // a header alone passes the conversion error on to the caller.
    badValue.replace(badValue.find("print=39"), 8, "print=39 ");
    try {
        readImageFileHeader(dir.write("bad.hex", badValue));
        ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'39 ' is not a valid integer value");
    }
    EXPECT_EQ(gImageIndex, cNoImageSource);

    for (const std::string& path : {(dir.path() / "missing.hex").string(), dir.path().string()}) {
        try {
            readImageFileHeader(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
}

} // namespace lumbra
