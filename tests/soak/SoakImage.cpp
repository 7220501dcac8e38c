/*
 * Supplies the image of a soak session and the records expected in the logger after it. The
 * built-in image is read from its file; the small one is generated, written out and collected from
 * the same lines. Both end in addRecords, which parses record lines and keeps the 64-byte data
 * records by address.
 */
#include "tests/soak/SoakImage.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "images/uFWVersions.h"
#include "link/uFlash.h"

namespace lumbra {

namespace {

constexpr uint16_t cVectorTableAddress = 0x03DF;
constexpr uint16_t cFirstBlock = 0x0148;

std::string recordLine(uint8_t n, uint16_t address, uint8_t type, const std::array<uint8_t, 64>& data) {
    RecordBuffer r{};
    r[0] = n;
    r[1] = static_cast<uint8_t>(address >> 8);
    r[2] = static_cast<uint8_t>(address & 0xFF);
    r[3] = type;
    std::copy_n(data.begin(), n, r.begin() + 4);
    std::string line;
    recordToLine(r, line);
    return line;
}

// Fills image.records from the record lines of an image file.
void addRecords(SoakImage& image, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        RecordBuffer r{};
        // Drops the extended-address record (2 bytes, type 4) and the end record (no data) as well
        // as lines that do not parse.
        if (!lineToRecord(line, r) || r[0] != 64 || r[3] != 0)
            continue;
        const auto address = static_cast<uint16_t>((r[1] << 8) | r[2]);
        std::array<uint8_t, 64> data{};
        std::copy_n(r.begin() + 4, data.size(), data.begin());
        image.records[address] = data;
        if (address == cVectorTableAddress)
            image.vectorTable = address;
        // Counts lines, so an address that comes twice counts twice while the map keeps its last
        // data.
        ++image.dataRecords;
    }
}

std::vector<std::string> recordLinesOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the image file " + file);
    std::vector<std::string> lines;
    std::string line;
    while (readTextLine(in, line))
        if (line.find('=') == std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace

SoakImage builtinSoakImage(const std::string& imageFile) {
    SoakImage image;
    image.simFile = imageFile;
    addRecords(image, recordLinesOf(imageFile));
    return image;
}

SoakImage smallSoakImage(const std::string& dir, int dataRecords) {
    std::vector<std::string> lines;
    std::array<uint8_t, 64> extended{0x00, 0x01};
    lines.push_back(recordLine(2, 0, 4, extended));
    for (int i = 0; i < dataRecords; ++i) {
        // The vector table stands in the middle of the file, so sending in file order does not put
        // it last. With 5 records the addresses are 0x0148, 0x0149, 0x03DF, 0x014B, 0x014C; from
        // 664 records on, the running address meets 0x03DF itself.
        const bool vector = i == dataRecords / 2;
        const auto address = static_cast<uint16_t>(vector ? cVectorTableAddress : cFirstBlock + i);
        std::array<uint8_t, 64> data{};
        for (size_t b = 0; b < data.size(); ++b)
            data[b] = static_cast<uint8_t>(address * 7 + b * 13 + (b >> 3)); // bytes 0x00, 0x11, 0x13, 0x20 among them
        lines.push_back(recordLine(64, address, 0, data));
    }
    lines.push_back(":00000001FF");

    SoakImage image;
    image.engineFile = dir + "/soak-image.hex";
    image.simFile = image.engineFile;
    std::ofstream out(image.engineFile, std::ios::binary);
    out << "bootloader=3\nbootloader version=0\nclass=26151\nversionH=1\nversionL=16\n"
           "platform=16\nprint=18\ndate=15.01.2024 09:00:00\n";
    for (const std::string& line : lines)
        out << line << "\r\n";
    // Flushing here brings out write errors that would otherwise go unnoticed when the stream
    // closes.
    if (!out.flush())
        throw std::runtime_error("cannot write " + image.engineFile);
    addRecords(image, lines);
    return image;
}

} // namespace lumbra
