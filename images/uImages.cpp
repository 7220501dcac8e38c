/*
 * Serves firmware images from two kinds of source, the loaded file and the images built into the
 * program, through one access function. imageAccess resets its outputs and passes the call to the
 * reader for the file or for a built-in image, and the getters wrap it to return a single output.
 * Loading a file fills the shared header, line and line-number globals and then selects the file
 * through gImageIndex. The getters without a source argument read gImageIndex, so their answer
 * depends on the latest selection.
 */
#include "images/uImages.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "images/uFW_Lumbra_V1_16_PF16_PR18_BL3_0.h"

namespace lumbra {

TBl3FileHeader gFileHeader;
std::vector<std::string> gFileLines;
std::atomic<int32_t> gImageIndex{cNoImageSource};

namespace {

// The line of the loaded file, counted from 1, that each entry of gFileLines came from.
std::vector<int32_t> gFileLineNumbers;

constexpr std::string_view cByteOrderMark = "\xEF\xBB\xBF";
// The lines before the records in the file a built-in image was made from.
constexpr int32_t cHeaderLines = 8;

// Source n is entry n - 1. The entries hold addresses because cHeader and cLines are only declared
// here, and a constexpr table can use their addresses but not their values.
constexpr std::array cEmbeddedImages{
    EmbeddedImage{&uFW_Lumbra_V1_16_PF16_PR18_BL3_0::cHeader, &uFW_Lumbra_V1_16_PF16_PR18_BL3_0::cLines},
};

TBl3FileHeader unknownHeader() {
    TBl3FileHeader header;
    header.kest_class = cUnknownCode;
    header.kest_platform = cUnknownCode;
    header.kest_print = cUnknownCode;
    return header;
}

template <class Lines> bool lineAt(const Lines& lines, int32_t index, std::string& line) {
    // The negative test comes before the cast to an unsigned type. On false the line is not
    // written and keeps the empty text that imageAccess gave it.
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) {
        return false;
    }
    line = lines[static_cast<std::size_t>(index)];
    return true;
}

bool fileImageAccess(int32_t item, int32_t index, TBl3FileHeader& header, int32_t& lastLineIndex, std::string& line) {
    switch (item) {
    case cImageItemHeader: header = gFileHeader; return true;
    // An empty list gives -1, so a loop from 0 to the last index does not run at all.
    case cImageItemLastLineIndex: lastLineIndex = static_cast<int32_t>(gFileLines.size()) - 1; return true;
    case cImageItemLine: return lineAt(gFileLines, index, line);
    default: return false;
    }
}

bool embeddedImageAccess(const EmbeddedImage& image, int32_t item, int32_t index, TBl3FileHeader& header,
                         int32_t& lastLineIndex, std::string& line) {
    switch (item) {
    case cImageItemHeader: header = toFileHeader(*image.header); return true;
    case cImageItemLastLineIndex: lastLineIndex = static_cast<int32_t>(image.lines->size()) - 1; return true;
    case cImageItemLine: return lineAt(*image.lines, index, line);
    default: return false;
    }
}

[[noreturn]] void throwCannotOpen(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot open file \"" + path + "\": " + reason);
}

// Skips a UTF-8 byte-order mark at the start of the file, which some editors write.
void skipByteOrderMark(std::istream& file) {
    std::string start(cByteOrderMark.size(), '\0');
    file.read(start.data(), static_cast<std::streamsize>(start.size()));
    if (file.gcount() == static_cast<std::streamsize>(start.size()) && start == cByteOrderMark)
        return;
    // A file shorter than the mark sets failbit, and seekg would do nothing until that is cleared.
    file.clear();
    file.seekg(0);
}

// Opens an image file for reading as bytes, past a byte-order mark; throws
// std::runtime_error with the reason.
std::ifstream openImageFile(const std::string& path) {
    // The name is UTF-8 on every platform (Windows would read a narrow name in its code page).
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    std::error_code error;
    // Opening a directory for reading succeeds on some systems, hence this test. With the error
    // argument a missing path gives false instead of throwing, and the open below then reports it.
    if (std::filesystem::is_directory(name, error)) {
        throwCannotOpen(path, "it is a directory");
    }
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        throwCannotOpen(path, std::strerror(errno));
    }
    skipByteOrderMark(file);
    return file;
}

// Runs read on the open file; a failed read becomes an error that names the file.
template <class Read> void readImageFile(const std::string& path, Read read) {
    // Opened outside the try, so open errors keep their own text. EConvertError also passes
    // through, because the handler takes only std::ios_base::failure.
    std::ifstream file = openImageFile(path);
    try {
        read(file);
    } catch (const std::ios_base::failure&) {
        throw std::runtime_error("Cannot read file \"" + path + "\"");
    }
}

std::vector<std::string> readAllLines(const std::string& path) {
    std::vector<std::string> lines;
    readImageFile(path, [&](std::istream& file) {
        std::string line;
        std::size_t total = 0;
        while (readTextLine(file, line)) {
            // The added 1 stands for the line break, so a file of blank lines reaches the limit
            // too.
            total += line.size() + 1;
            if (total > cMaxImageFileSize) {
                throw std::runtime_error("Image file \"" + path + "\" is larger than " +
                                         std::to_string(cMaxImageFileSize >> 20) + " MiB");
            }
            lines.push_back(line);
        }
    });
    return lines;
}

void readHeaderOf(const std::string& path) {
    readImageFile(path, [](std::istream& file) { readImageHeader(file, gFileHeader); });
}

} // namespace

int32_t embeddedImageCount() {
    return static_cast<int32_t>(cEmbeddedImages.size());
}

bool imageAccess(int32_t source, int32_t item, int32_t index, TBl3FileHeader& header, int32_t& lastLineIndex,
                 std::string& line) {
    header = unknownHeader();
    lastLineIndex = 0;
    line.clear();
    if (source == cFileImageSource) {
        return fileImageAccess(item, index, header, lastLineIndex, line);
    }
    // With one built-in image, source 1 is entry 0, while source 2 and cNoImageSource match
    // nothing and leave the defaults in place.
    if (source >= 1 && source <= embeddedImageCount()) {
        return embeddedImageAccess(cEmbeddedImages[static_cast<std::size_t>(source - 1)], item, index, header,
                                   lastLineIndex, line);
    }
    return false;
}

namespace {

// The outputs of one imageAccess call, owned by the caller.
struct ImageOutputs {
    TBl3FileHeader header;
    int32_t lastLineIndex = 0;
    std::string line;
};

ImageOutputs accessImage(int32_t source, int32_t item, int32_t index) {
    ImageOutputs out;
    // The result is ignored because the defaults set by imageAccess serve as the answer for a
    // missing source or line.
    imageAccess(source, item, index, out.header, out.lastLineIndex, out.line);
    return out;
}

} // namespace

TBl3FileHeader getImageHeader(int32_t source) {
    return accessImage(source, cImageItemHeader, 0).header;
}

int32_t getLastLineIndex(int32_t source) {
    return accessImage(source, cImageItemLastLineIndex, 0).lastLineIndex;
}

int32_t getLastLineIndex() {
    return getLastLineIndex(gImageIndex.load());
}

std::string getImageLine(int32_t index) {
    return getImageLine(gImageIndex.load(), index);
}

std::string getImageLine(int32_t source, int32_t index) {
    return accessImage(source, cImageItemLine, index).line;
}

int32_t fileLineNumber(int32_t source, int32_t index) {
    // The stored numbers are used only while both vectors have the same length. Otherwise eight
    // header lines are assumed, so index 0 gives 8 + 0 + 1 = 9.
    if (source == cFileImageSource && gFileLineNumbers.size() == gFileLines.size() && index >= 0 &&
        static_cast<std::size_t>(index) < gFileLineNumbers.size())
        return gFileLineNumbers[static_cast<std::size_t>(index)];
    return cHeaderLines + index + 1;
}

namespace {

// Both vectors are cleared together because entry i of one describes entry i of the other.
void clearFileLines() {
    gFileLines.clear();
    gFileLineNumbers.clear();
}

} // namespace

void clearFileImage() {
    clearFileLines();
    gImageIndex = cNoImageSource;
}

bool loadImageFile(const std::string& path) {
    clearFileLines();
    try {
        readHeaderOf(path);
    } catch (const std::exception&) {
        return false;
    }
    // Opens the file a second time and reads it from the start, outside the try, so errors now
    // reach the caller. gFileLines is filled only afterwards, so a failed read leaves it empty.
    const std::vector<std::string> lines = readAllLines(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('=') == std::string::npos) {
            gFileLines.push_back(lines[i]);
            // i counts from 0 and the stored number from 1: after eight header lines, the first
            // record is lines[8] and gets 9.
            gFileLineNumbers.push_back(static_cast<int32_t>(i + 1));
        }
    }
    // Set last, so a failed load leaves gImageIndex at its former value.
    gImageIndex = cFileImageSource;
    return true;
}

void readImageFileHeader(const std::string& path) {
    readHeaderOf(path);
    gImageIndex = cFileImageSource;
}

} // namespace lumbra
