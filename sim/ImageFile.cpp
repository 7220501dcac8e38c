/*
 * Turns record lines into an ExpectedImage, taken from the built-in image or from a file, with the
 * same two helpers for header and records. Both loaders fill a local result and move it to the
 * caller's image only at the end, so a failed load leaves that image as it was and reports through
 * error. The vector table address is set only if a record for that block turns up.
 */
#include "sim/ImageFile.h"

#include <fstream>

#include "images/uFWVersions.h"
#include "images/uImages.h"
#include "link/uConvert1V0.h"
#include "link/uFlash.h"

namespace lumbra {

namespace {

constexpr uint16_t cVectorTableAddress = 0x03DF;

bool addRecordLine(const std::string& line, ExpectedImage& image) {
    RecordBuffer r{};
    if (!lineToRecord(line, r))
        return false;
    // Other well-formed records are skipped as a success, so only a line that fails to parse stops
    // a load.
    if (r[3] != 0 || r[0] != 64)
        return true; // only 64-byte data records are programmed
    ExpectedImage::Record rec;
    rec.address = makeWord(r[1], r[2]);
    rec.data.assign(r.begin() + 4, r.begin() + 4 + 64);
    if (rec.address == cVectorTableAddress)
        image.vectorTableAddress = rec.address;
    image.records.push_back(std::move(rec));
    return true;
}

void setHeader(const TBl3FileHeader& header, ExpectedImage& image) {
    image.kestClass = header.kest_class;
    // kest_verH 2 and kest_verL 5 give 0x0205; the masks keep a wider value out of the other byte.
    image.version = static_cast<uint16_t>(((header.kest_verH & 0xFF) << 8) | (header.kest_verL & 0xFF));
}

// The image built into the program (source 1 of the image sources).
constexpr int32_t cBuiltInSource = 1;

} // namespace

bool loadBuiltInImage(ExpectedImage& image, std::string& error) {
    ExpectedImage result;
    setHeader(getImageHeader(cBuiltInSource), result);
    for (int32_t index = 0; index <= getLastLineIndex(cBuiltInSource); ++index) {
        TBl3FileHeader header;
        int32_t last = 0;
        std::string line;
        if (!imageAccess(cBuiltInSource, cImageItemLine, index, header, last, line) || !addRecordLine(line, result)) {
            error = "the built-in image has no valid record line " + std::to_string(index);
            return false;
        }
    }
    image = std::move(result);
    return true;
}

bool loadExpectedImage(const std::string& path, ExpectedImage& image, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open image file " + path;
        return false;
    }
    ExpectedImage result;
    try {
        TBl3FileHeader header;
        readImageHeader(file, header);
        setHeader(header, result);
        std::string line;
        // Counting starts at 9 because the header takes the first eight lines. Lines with '=' are
        // skipped but still counted, so the message gives the line's true place in the file.
        for (int number = 9; readTextLine(file, line); ++number) {
            if (line.find('=') != std::string::npos)
                continue;
            if (!addRecordLine(line, result)) {
                error = path + ": line " + std::to_string(number) + " is not a valid record line";
                return false;
            }
        }
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
    if (result.records.empty()) {
        error = path + ": the image holds no 64-byte data record";
        return false;
    }
    image = std::move(result);
    return true;
}

} // namespace lumbra
