// Device catalogue (class, platform and print codes, information blocks) and the
// firmware image header with its reader.
#pragma once
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumbra {

// 0xFFFF: the unknown value of every class, platform and print code.
constexpr uint16_t cUnknownCode = 0xFFFF;
// The name of every unknown code.
inline constexpr const char* cUnknownName = "?";

// Class words that a logger reports while one of its bootloader generations runs.
constexpr uint16_t cClassBL = 51200;
constexpr uint16_t cClassBL2 = 51201;
constexpr uint16_t cClassBL3 = 51202;
// The logger this program updates.
constexpr uint16_t cClassLumbra = 26151;

// One memory region of a platform; an absent region has both addresses 0.
struct TMemRegion {
    bool present = false;
    uint32_t first = 0;
    uint32_t last = 0;
    bool operator==(const TMemRegion&) const = default;
};

// print matters only for the two families whose name depends on the board print.
std::string className(uint16_t kestClass, uint16_t print);
std::string platformName(uint16_t platform);
std::string printName(uint16_t print);

// The code itself when the catalogue knows it, else cUnknownCode.
uint16_t classFromInfo(uint16_t kestClass);
uint16_t platformFromInfo(uint16_t platform);
uint16_t printFromInfo(uint16_t print);

// Fills block with the platform's information block (absent for platforms without one).
void infoBlockLocation(uint16_t platform, TMemRegion& block);

// The header of one firmware image.
struct TBl3FileHeader {
    uint16_t kest_class = 0;
    uint16_t kest_verH = 0;
    uint16_t kest_verL = 0;
    uint16_t kest_platform = 0;
    uint16_t kest_print = 0;
    std::string kest_date;
    uint16_t kest_bl = 0;
    uint16_t kest_bl_ver = 0;
    bool operator==(const TBl3FileHeader&) const = default;
};

// A header value that is not an integer; the message names the value.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& value);
};

// A text line of an image file that is too long to be one (a guard against hostile files).
class ELineTooLong : public std::runtime_error {
public:
    ELineTooLong();
};

// The longest line an image file may hold.
constexpr std::size_t cMaxImageFileLine = 1u << 20;

// Reads one line of bytes; "\n" and "\r\n" end it. False at end of input with nothing read.
// Throws ELineTooLong past cMaxImageFileLine and std::ios_base::failure on a read error.
bool readTextLine(std::istream& in, std::string& line);

// Integer in text form: optional leading blanks, optional sign, decimal digits or hex
// digits after "$", "x", "X", "0x" or "0X", nothing after; signed 32-bit range.
bool textToInt(const std::string& text, int32_t& value);

// The value of a "key=value" line; empty when there is no "=" or the key differs.
std::string readHeaderValue(const std::string& line, const std::string& key);

// Reads the next eight lines into header, field by field; a missing line reads as empty.
// A value on lines 2 to 7 that does not convert throws EConvertError, leaving the fields
// of the lines before it written. Always returns true when it returns.
bool readImageHeader(std::istream& file, TBl3FileHeader& header);

// Removes the lines that are not part of the image (those containing "="), keeping order.
void dropHeaderLines(std::vector<std::string>& lines);

} // namespace lumbra
