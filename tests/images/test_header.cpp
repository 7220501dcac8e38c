/*
 * Tests how the text header of an image file is read, from single lines up to the filled
 * TBl3FileHeader. The lowest layer splits text into lines, the next takes the value behind a key
 * and converts it to an integer, and readImageHeader combines them over eight lines. Most header
 * tests start from the valid HeaderLines, replace one or more lines and look at the resulting
 * fields or at the EConvertError. The bootloader generation and the date never raise that error;
 * the other six fields do when their value is no integer.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "images/uFWVersions.h"

namespace lumbra {

namespace {

// A complete, valid header with one member per line. A test overwrites the members it cares about
// and calls text(), so everything else stays readable.
struct HeaderLines {
    std::string bootloader = "bootloader=3";
    std::string bootloaderVersion = "bootloader version=0";
    std::string kestClass = "class=26151";
    std::string versionH = "versionH=1";
    std::string versionL = "versionL=16";
    std::string platform = "platform=16";
    std::string print = "print=18";
    std::string date = "date=02.11.2021 08:32:16";

    std::string text(const std::string& lineBreak = "\n") const {
        std::string out;
        // This order is the order of lines in the file, and it matters: a line whose key is not
        // the expected one counts as having no value.
        for (const auto* line :
             {&bootloader, &bootloaderVersion, &kestClass, &versionH, &versionL, &platform, &print, &date}) {
            // The last line gets a break too, so text appended to the result starts on a line of
            // its own.
            out += *line + lineBreak;
        }
        return out;
    }
};

TBl3FileHeader readHeader(const std::string& text) {
    std::istringstream in(text);
    TBl3FileHeader header;
    EXPECT_TRUE(readImageHeader(in, header));
    return header;
}

// The message of the conversion error that reading text raises; empty when none.
std::string conversionError(const std::string& text) {
    std::istringstream in(text);
    TBl3FileHeader header;
    try {
        // Only the conversion error is turned into text; any other exception leaves the function
        // and fails the test.
        readImageHeader(in, header);
    } catch (const EConvertError& error) {
        return error.what();
    }
    return {};
}

std::vector<std::string> allLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    while (readTextLine(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(HeaderValue, KeyMustMatchExactlyBeforeTheFirstEquals) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    // A different key, a missing equals sign and an empty value all give the same empty text, so a
    // caller cannot tell them apart. Blanks count as part of the key and of the value, and only
    // the first equals sign separates.
    for (const Case& c : {Case{"date=02.11.2021=x", "date", "02.11.2021=x"}, Case{"class=", "class", ""},
                          Case{" class=5", "class", ""}, Case{"class =5", "class", ""}, Case{"Class=5", "class", ""},
                          Case{"classes=5", "class", ""}, Case{"class5", "class", ""}, Case{"", "class", ""},
                          Case{"=5", "", "5"}, Case{"bootloader version= 7 ", "bootloader version", " 7 "}}) {
        EXPECT_EQ(readHeaderValue(c.line, c.key), c.value) << c.line;
    }
}

TEST(HeaderValue, IntegerConversion) {
    struct Case {
        std::string text;
        int32_t value;
    };
    // The accepted form is leading blanks, an optional sign, an optional hex prefix ($, x or 0x in
    // either case) and then the digits. In "-$10" the sign applies to the hex number, which gives
    // -16. 65554 is valid here although it exceeds 16 bits; shortening it is left to the header
    // reader.
    const std::vector<Case> valid{
        {"5", 5},
        {"  5", 5},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"$10", 16},
        {"0x10", 16},
        {"0X10", 16},
        {"x10", 16},
        {"X1f", 31},
        {"$aBc", 0xABC},
        {"-$10", -16},
        {"   -0x10", -16},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"65554", 65554},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"$7FFFFFFF", std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : valid) {
        int32_t value = 0;
        EXPECT_TRUE(textToInt(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // Blanks are allowed in front only, and a tab is no blank. The sign must come before the
    // prefix, so "0x-5" fails. "$80000000" is one above the largest value and must be refused, not
    // wrapped to a negative number.
    const std::vector<std::string> invalid{
        "",
        " ",
        "12 ",
        "5a",
        "$",
        "0x",
        "x",
        "-",
        "--5",
        "- 5",
        "1 2",
        "2147483648",
        "-2147483649",
        "$80000000",
        "0x1G",
        "\t5",
        "5\n",
        "1e3",
        "99999999999999999999",
        "0x-5",
        std::string(100'000, '1'),
    };
    for (const std::string& text : invalid) {
        int32_t value = 42;
        // Shortened so that a failure with the 100,000-digit text does not flood the output.
        EXPECT_FALSE(textToInt(text, value)) << text.substr(0, 40);
        EXPECT_EQ(value, 42) << "a failed conversion leaves the value";
    }
}

TEST(ImageHeader, ReadsAllEightFields) {
    const TBl3FileHeader header = readHeader(HeaderLines{}.text());
    EXPECT_EQ(header, (TBl3FileHeader{26151, 1, 16, 16, 18, "02.11.2021 08:32:16", 3, 0}));
    EXPECT_EQ(readHeader(HeaderLines{}.text("\r\n")), header) << "CRLF line breaks";
}

TEST(ImageHeader, IntegersKeepTheirLow16Bits) {
    HeaderLines lines;
    // 65554 is 65536 + 18, so 18 remains. In the same way -1 below becomes 65535 and -65536
    // becomes 0.
    lines.kestClass = "class=65554";
    lines.print = "print=-1";
    lines.platform = "platform=   $10";
    lines.versionL = "versionL=0x10";
    lines.bootloaderVersion = "bootloader version=-65536";
    const TBl3FileHeader header = readHeader(lines.text());
    EXPECT_EQ(header.kest_class, 18);
    EXPECT_EQ(header.kest_print, 65535);
    EXPECT_EQ(header.kest_platform, 16);
    EXPECT_EQ(header.kest_verL, 16);
    EXPECT_EQ(header.kest_bl_ver, 0);
}

TEST(ImageHeader, BootloaderGenerationIsTwoOrThreeExactly) {
    struct Case {
        const char* line;
        uint16_t generation;
    };
    // The value is compared as text, not converted: "03" and " 3" would both convert to 3, yet
    // they give 0xFFFF. No bad value raises an error here, unlike in the integer fields.
    for (const Case& c : {Case{"bootloader=3", 3}, Case{"bootloader=2", 2}, Case{"bootloader=03", 0xFFFF},
                          Case{"bootloader=4", 0xFFFF}, Case{"bootloader= 3", 0xFFFF}, Case{"bootloader=3 ", 0xFFFF},
                          Case{"bootloader=", 0xFFFF}, Case{"Bootloader=3", 0xFFFF}, Case{"bootloader 3", 0xFFFF}}) {
        HeaderLines lines;
        lines.bootloader = c.line;
        EXPECT_EQ(readHeader(lines.text()).kest_bl, c.generation) << c.line;
    }
}

TEST(ImageHeader, DateIsKeptWholeAndUnchanged) {
    HeaderLines lines;
    // The second equals sign belongs to the date, and the two bytes at the end, which are not
    // valid UTF-8, must pass through untouched.
    lines.date = "date=02.11.2021 08:32:16 = build \xE9\xFF";
    EXPECT_EQ(readHeader(lines.text()).kest_date, "02.11.2021 08:32:16 = build \xE9\xFF");
    // A key in the wrong case leaves the date empty without an error, just like the missing line
    // below.
    lines.date = "Date=02.11.2021";
    EXPECT_EQ(readHeader(lines.text()).kest_date, "");
    // A file of seven lines: the date line is missing.
    std::string seven = HeaderLines{}.text();
    // The date is the last line, so cutting from its key to the end removes exactly that line.
    seven.erase(seven.rfind("date="));
    EXPECT_EQ(readHeader(seven).kest_date, "");
}

TEST(ImageHeader, ConversionErrorNamesTheValue) {
    struct Case {
        std::string text;
        const char* message;
    };
    HeaderLines trailingBlank;
    trailingBlank.versionH = "versionH=12 ";
    HeaderLines blankBeforeKey;
    blankBeforeKey.kestClass = " class=26151";
    HeaderLines noEquals;
    noEquals.print = "print 18";
    HeaderLines word;
    word.platform = "platform=F5328";
    // Lines missing at the end read as empty values. With two lines the class is the first to
    // fail; with no text at all it is the bootloader version, since the generation before it
    // accepts anything.
    const std::vector<Case> cases{
        {trailingBlank.text(), "'12 ' is not a valid integer value"},
        {blankBeforeKey.text(), "'' is not a valid integer value"},
        {noEquals.text(), "'' is not a valid integer value"},
        {word.text(), "'F5328' is not a valid integer value"},
        {"bootloader=3\nbootloader version=0\n", "'' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conversionError(c.text), c.message) << c.text;
    }
}

TEST(ImageHeader, HugeValueJustFailsConversion) {
    HeaderLines lines;
    const std::string value(100'000, '7');
    lines.versionL = "versionL=" + value;
    // The message repeats the whole value, however long, without cutting it.
    EXPECT_EQ(conversionError(lines.text()), "'" + value + "' is not a valid integer value");
}

TEST(ImageHeader, FailedReadKeepsTheFieldsReadBeforeIt) {
    HeaderLines lines;
    lines.bootloader = "bootloader=2";
    lines.kestClass = "class=4711";
    lines.versionH = "versionH=one";
    std::istringstream in(lines.text());
    // Each field starts with a value of its own, so the comparison shows which were written.
    // Generation, bootloader version and class come before the bad versionH line and change to 2,
    // 0 and 4711; the rest keep their old content.
    TBl3FileHeader header{1, 2, 3, 4, 5, "old", 6, 7};
    EXPECT_THROW(readImageHeader(in, header), EConvertError);
    EXPECT_EQ(header, (TBl3FileHeader{4711, 2, 3, 4, 5, "old", 2, 0}));
}

TEST(ImageHeader, ReadsOnlyEightLines) {
    std::istringstream in(HeaderLines{}.text() + "ninth=1\n:00000001FF\n");
    TBl3FileHeader header;
    readImageHeader(in, header);
    std::string next;
    // The reader must stop right behind the eighth line, because whoever reads on from the same
    // stream would otherwise lose a line.
    ASSERT_TRUE(readTextLine(in, next));
    EXPECT_EQ(next, "ninth=1");
}

TEST(TextLines, LineBreaks) {
    // A carriage return is dropped only directly before a line feed; elsewhere, as in "a\rb", it
    // is content. A last line without a break still counts, while a break at the very end adds no
    // empty line.
    EXPECT_EQ(allLines("a\nb\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(allLines("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(allLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(allLines("\r\n"), (std::vector<std::string>{""}));
    EXPECT_EQ(allLines("a\rb\n"), (std::vector<std::string>{"a\rb"}));
    EXPECT_EQ(allLines(""), (std::vector<std::string>{}));
    // The lengths are given because the zero byte would otherwise end the string early. It has to
    // survive like any other byte.
    EXPECT_EQ(allLines(std::string("\x80\0\xFF\n", 4)), (std::vector<std::string>{std::string("\x80\0\xFF", 3)}));
}

TEST(TextLines, OverlongLineIsRefused) {
    // The limit applies to the text without its line break, so a line of exactly the maximum
    // length passes even with CRLF behind it.
    std::istringstream fits(std::string(cMaxImageFileLine, 'A') + "\r\nB");
    std::string line;
    EXPECT_TRUE(readTextLine(fits, line));
    EXPECT_EQ(line.size(), cMaxImageFileLine);

    // One character more is refused, even though no line break follows.
    std::istringstream tooLong(std::string(cMaxImageFileLine + 1, 'A'));
    EXPECT_THROW(readTextLine(tooLong, line), ELineTooLong);
}

} // namespace lumbra
