// Image files: any bytes as a header read from a stream, as an image file loaded as the
// file source, and as a file whose header alone is read. The outcomes are checked against
// the file's lines taken apart independently; a file's UTF-8 byte-order mark is skipped.
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "images/uFWVersions.h"
#include "images/uImages.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/MemFile.h"

namespace lumbra {

namespace {

// The file's lines: "\n" or "\r\n" ends one; a break after the last line adds none.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

// What a file of text is read as: without a byte-order mark at its start.
std::string withoutByteOrderMark(const std::string& text) {
    const std::string mark = "\xEF\xBB\xBF";
    return text.starts_with(mark) ? text.substr(mark.size()) : text;
}

std::string headerLine(const std::vector<std::string>& lines, size_t i) {
    return i < lines.size() ? lines[i] : "";
}

// A decimal value ("  -12") converts exactly when it fits 32 bits, to what strtoll reads.
void checkDecimalConversion(const std::string& value) {
    const size_t digits = value.find_first_not_of(' ');
    if (digits == std::string::npos)
        return;
    size_t pos = digits + (value[digits] == '-' || value[digits] == '+' ? 1 : 0);
    if (pos == value.size() || value.find_first_not_of("0123456789", pos) != std::string::npos)
        return;
    errno = 0;
    const long long expected = std::strtoll(value.c_str(), nullptr, 10);
    const bool fits = errno == 0 && expected >= INT32_MIN && expected <= INT32_MAX;
    int32_t got = 0;
    FUZZ_CHECK(textToInt(value, got) == fits);
    if (fits)
        FUZZ_CHECK(got == expected);
}

uint16_t expectedGeneration(const std::string& value) {
    return value == "2" ? 2 : value == "3" ? 3 : cUnknownCode;
}

// Reads the header from a stream; returns whether it converted.
bool checkHeaderRead(const std::string& text, TBl3FileHeader& header) {
    static const char* const cKeys[] = {"bootloader", "bootloader version", "class", "versionH",
                                        "versionL",   "platform",           "print", "date"};
    const std::vector<std::string> lines = linesOf(text);
    for (size_t i = 1; i < 7; ++i)
        checkDecimalConversion(readHeaderValue(headerLine(lines, i), cKeys[i]));

    std::istringstream in(text);
    try {
        FUZZ_CHECK(readImageHeader(in, header));
    } catch (const EConvertError&) {
        return false;
    }
    FUZZ_CHECK(header.kest_bl == expectedGeneration(readHeaderValue(headerLine(lines, 0), cKeys[0])));
    FUZZ_CHECK(header.kest_date == readHeaderValue(headerLine(lines, 7), cKeys[7]));
    const uint16_t fields[] = {header.kest_bl_ver, header.kest_class,    header.kest_verH,
                               header.kest_verL,   header.kest_platform, header.kest_print};
    for (size_t i = 1; i < 7; ++i) {
        int32_t value = 0;
        FUZZ_CHECK(textToInt(readHeaderValue(headerLine(lines, i), cKeys[i]), value));
        FUZZ_CHECK(fields[i - 1] == static_cast<uint16_t>(value & 0xFFFF));
    }
    return true;
}

void checkLoading(const std::string& text, const std::string& path, bool headerConverts) {
    gImageIndex = cNoImageSource;
    gFileLines = {"left from an earlier file"};
    bool loaded = false;
    try {
        loaded = loadImageFile(path);
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(false && "the whole input fits the size and line limits");
    }
    FUZZ_CHECK(loaded == headerConverts);
    if (!loaded) {
        FUZZ_CHECK(gFileLines.empty() && gImageIndex == cNoImageSource);
        return;
    }
    std::vector<std::string> expected;
    for (const std::string& line : linesOf(text))
        if (line.find('=') == std::string::npos)
            expected.push_back(line);
    FUZZ_CHECK(gFileLines == expected);
    FUZZ_CHECK(gImageIndex == cFileImageSource);
    FUZZ_CHECK(getLastLineIndex(cFileImageSource) == static_cast<int32_t>(expected.size()) - 1);
}

void checkHeaderOnly(const std::string& path, bool headerConverts, const TBl3FileHeader& header) {
    gImageIndex = cNoImageSource;
    gFileLines = {"kept"};
    try {
        readImageFileHeader(path);
        FUZZ_CHECK(headerConverts && gFileHeader == header && gImageIndex == cFileImageSource);
    } catch (const EConvertError&) {
        FUZZ_CHECK(!headerConverts && gImageIndex == cNoImageSource);
    }
    FUZZ_CHECK(gFileLines == std::vector<std::string>{"kept"});
}

} // namespace

} // namespace lumbra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumbra;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string read = withoutByteOrderMark(text);
    TBl3FileHeader header;
    const bool converts = checkHeaderRead(read, header);
    const MemFile file(text);
    checkLoading(read, file.path(), converts);
    checkHeaderOnly(file.path(), converts, header);
    return 0;
}
