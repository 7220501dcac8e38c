/*
 * Translates numeric class, platform and print codes into names through constant tables, checks
 * codes against the same tables, and parses the text header of a firmware image. A name lookup
 * that finds no row yields cUnknownName, and the functions ending in FromInfo use that result to
 * turn an unlisted code into cUnknownCode. Header parsing runs from readImageHeader through
 * readTextLine, readHeaderValue and textToInt, one stream line per field, so the order of its
 * calls is the order of the lines in the file. Nothing here keeps state between calls.
 */
#include "images/uFWVersions.h"

#include <array>
#include <limits>
#include <string_view>

namespace lumbra {

namespace {

struct CodeName {
    uint16_t code;
    std::string_view name;
};

// Print-independent class names. 26135 and 26145 are in cFamilyNames.
// clang-format off
constexpr std::array cClassNames{
    CodeName{26000, "Prototype"},
    CodeName{26113, "Tarn Mini"},
    CodeName{26114, "Tarn Mini T"},
    CodeName{26115, "Tarn Mini TH"},
    CodeName{26116, "Tarn Duo"},
    CodeName{26117, "Tarn Duo T"},
    CodeName{26118, "Tarn Duo TH"},
    CodeName{26119, "Tarn Quad"},
    CodeName{26120, "Tarn Quad A"},
    CodeName{26121, "Tarn Quad V"},
    CodeName{26122, "SD CARD"},
    CodeName{26123, "Tarn Pulse"},
    CodeName{26124, "Tarn Pulse 2"},
    CodeName{26126, "Rivo 10"},
    CodeName{26127, "Rivo 20"},
    CodeName{26128, "Rivo 30"},
    CodeName{26129, "Rivo 40"},
    CodeName{26130, "Sandrel T"},
    CodeName{26131, "Sandrel TH"},
    CodeName{26132, "Sandrel P"},
    CodeName{26133, "Tolvin 1"},
    CodeName{26134, "Tolvin 2"},
    CodeName{26136, "Umbrik 4"},
    CodeName{26137, "Umbrik 8"},
    CodeName{26138, "Veskal A"},
    CodeName{26139, "Veskal B"},
    CodeName{26140, "Veskal C"},
    CodeName{26141, "Pellor 1"},
    CodeName{26142, "Pellor 2"},
    CodeName{26143, "Quenta T"},
    CodeName{26144, "Quenta TH"},
    CodeName{26146, "Orvan 1"},
    CodeName{26147, "Orvan 2"},
    CodeName{26148, "Orvan 4"},
    CodeName{26149, "Melk 1"},
    CodeName{26150, "Melk 2"},
    CodeName{26151, "Lumbra"},
    CodeName{26152, "Lumbra Pro"},
    CodeName{26153, "WLAN Quenta"},
    CodeName{26154, "WLAN Veskal"},
    CodeName{26155, "WLAN Production"},
    CodeName{26156, "BLE2 Quenta"},
    CodeName{26157, "BLE1 Veskal"},
    CodeName{26158, "Dravo 1"},
    CodeName{26159, "Dravo 2"},
    CodeName{51200, "BL"},
    CodeName{51201, "BL2"},
    CodeName{51202, "BL3"},
};
// clang-format on

// Families whose name depends on the board print: WLAN print 38, BLE print 39, or generic.
struct FamilyName {
    uint16_t code;
    std::string_view generic;
    std::string_view wlanPrint;
    std::string_view blePrint;
};

constexpr uint16_t cPrintWlanUart = 38;
constexpr uint16_t cPrintBleUart = 39;

constexpr std::array cFamilyNames{
    FamilyName{26135, "Quenta Radio", "Quenta Radio WLAN", "Quenta Radio BLE"},
    FamilyName{26145, "Veskal Radio", "Veskal Radio WLAN", "Veskal Radio BLE"},
};

// clang-format off
constexpr std::array cPlatformNames{
    CodeName{0, "F1612 A"},
    CodeName{1, "F1612 B"},
    CodeName{2, "F2617 B"},
    CodeName{3, "F1611 SD"},
    CodeName{4, "F1611 B"},
    CodeName{5, "F1610 B"},
    CodeName{6, "F1611 C"},
    CodeName{7, "F2617 C"},
    CodeName{8, "F5528 A"},
    CodeName{9, "F1611 D"},
    CodeName{10, "F2274 A"},
    CodeName{11, "F5340 SD"},
    CodeName{12, "F5328 A"},
    CodeName{13, "F5419 A"},
    CodeName{14, "F5438 A"},
    CodeName{15, "F5438 WD"},
    CodeName{16, "F5328 B"},
    CodeName{17, "F5328 C"},
    CodeName{18, "NINA"},
    CodeName{19, "BlueGiga"},
    CodeName{20, "F5438 (Lumbra)"},
    CodeName{21, "F5438 WD2"},
    CodeName{22, "F5340 SM"},
    CodeName{65534, "F1611 C-SP"},
};
// clang-format on

// clang-format off
constexpr std::array cPrintNames{
    CodeName{0, "A0"},
    CodeName{1, "A1"},
    CodeName{2, "A2"},
    CodeName{3, "B3"},
    CodeName{4, "C1"},
    CodeName{5, "A3"},
    CodeName{6, "A5"},
    CodeName{7, "C2"},
    CodeName{8, "D1"},
    CodeName{9, "C3"},
    CodeName{10, "A6/A7/A8"},
    CodeName{11, "N1/2 Display"},
    CodeName{12, "A7/A8 (Pellor)"},
    CodeName{13, "PM0"},
    CodeName{14, "N1/2 DAC"},
    CodeName{15, "PB0"},
    CodeName{16, "E3"},
    CodeName{17, "B5"},
    CodeName{18, "A9b"},
    CodeName{19, "A10"},
    CodeName{20, "C5"},
    CodeName{21, "C6"},
    CodeName{22, "AR9"},
    CodeName{23, "PM3"},
    CodeName{24, "A9 (Rivo)"},
    CodeName{25, "A9 (Sandrel)"},
    CodeName{26, "A10 (Tolvin)"},
    CodeName{27, "A10 (Umbrik)"},
    CodeName{28, "A10 (Veskal v2)"},
    CodeName{29, "A9 (Quenta v2)"},
    CodeName{30, "A9d"},
    CodeName{31, "NINA W1 UART"},
    CodeName{32, "NINA W1 SPI"},
    CodeName{33, "A10 WLAN UART"},
    CodeName{34, "A10 WLAN SPI"},
    CodeName{35, "NINA B3 UART"},
    CodeName{36, "BlueGiga UART"},
    CodeName{37, "A10e"},
    CodeName{38, "A10e WLAN UART"},
    CodeName{39, "A10e BLE UART"},
    CodeName{40, "A9 (Quenta v3)"},
    CodeName{43, "A11 (Lumbra)"},
    CodeName{44, "A9e"},
    CodeName{45, "TGT1a"},
};
// clang-format on

struct InfoBlock {
    // Both addresses are inclusive: 0x1000 to 0x107F spans 128 bytes.
    uint16_t platform;
    uint32_t first;
    uint32_t last;
};

// clang-format off
constexpr std::array cInfoBlocks{
    InfoBlock{1, 0x1000, 0x107F},
    InfoBlock{4, 0x1000, 0x107F},
    InfoBlock{5, 0x1000, 0x107F},
    InfoBlock{6, 0x1000, 0x107F},
    InfoBlock{65534, 0x1000, 0x107F},
    InfoBlock{2, 0x1000, 0x103F},
    InfoBlock{7, 0x1000, 0x103F},
    InfoBlock{10, 0x1000, 0x103F},
    InfoBlock{9, 0x1000, 0x10FF},
    InfoBlock{8, 0x1900, 0x197F},
    InfoBlock{11, 0x1900, 0x197F},
    InfoBlock{12, 0x1800, 0x187F},
    InfoBlock{13, 0x1800, 0x187F},
    InfoBlock{14, 0x1800, 0x187F},
    InfoBlock{15, 0x1800, 0x187F},
    InfoBlock{16, 0x1800, 0x187F},
    InfoBlock{17, 0x1800, 0x187F},
    InfoBlock{20, 0x1800, 0x187F},
    InfoBlock{21, 0x1800, 0x187F},
    InfoBlock{22, 0x1800, 0x187F},
};
// clang-format on

template <std::size_t N> std::string lookupName(const std::array<CodeName, N>& table, uint16_t code) {
    // Starts from the fallback, so a code without a row returns "?". The scan runs to the end of
    // the table, so rows need no sorting and the last row would win if a code were repeated.
    std::string name = cUnknownName;
    for (const auto& row : table) {
        if (row.code == code) {
            name = row.name;
        }
    }
    return name;
}

// Judges by the name instead of searching again. This relies on no table row being named "?",
// since such a row would make its code count as unknown.
uint16_t knownOrUnknown(uint16_t code, const std::string& name) {
    return name == cUnknownName ? cUnknownCode : code;
}

std::string_view familyName(const FamilyName& family, uint16_t print) {
    if (print == cPrintWlanUart) {
        return family.wlanPrint;
    }
    if (print == cPrintBleUart) {
        return family.blePrint;
    }
    return family.generic;
}

} // namespace

// The families are tried first and win over cClassNames. For example, 26135 gives "Quenta Radio
// WLAN" with print 38 and "Quenta Radio" with print 16, while 26151 gives "Lumbra" whatever the
// print.
std::string className(uint16_t kestClass, uint16_t print) {
    for (const auto& family : cFamilyNames) {
        if (family.code == kestClass) {
            return std::string(familyName(family, print));
        }
    }
    return lookupName(cClassNames, kestClass);
}

std::string platformName(uint16_t platform) {
    return lookupName(cPlatformNames, platform);
}

std::string printName(uint16_t print) {
    return lookupName(cPrintNames, print);
}

uint16_t classFromInfo(uint16_t kestClass) {
    // Passing cUnknownCode as the print selects the generic family name, which is not "?", so
    // 26135 and 26145 count as known whatever the board print.
    return knownOrUnknown(kestClass, className(kestClass, cUnknownCode));
}

uint16_t platformFromInfo(uint16_t platform) {
    return knownOrUnknown(platform, platformName(platform));
}

uint16_t printFromInfo(uint16_t print) {
    return knownOrUnknown(print, printName(print));
}

void infoBlockLocation(uint16_t platform, TMemRegion& block) {
    // Cleared before the search so that a region from an earlier call cannot survive for a
    // platform without a row, such as 0, 3, 18 or 19. Platform 16 gives 0x1800 to 0x187F.
    block = TMemRegion{};
    for (const auto& row : cInfoBlocks) {
        if (row.platform == platform) {
            block = TMemRegion{true, row.first, row.last};
        }
    }
}

// ---- image header ----

EConvertError::EConvertError(const std::string& value)
    : std::runtime_error("'" + value + "' is not a valid integer value") {}

ELineTooLong::ELineTooLong()
    : std::runtime_error("Image file line longer than " + std::to_string(cMaxImageFileLine) + " characters") {}

bool readTextLine(std::istream& in, std::string& line) {
    using traits = std::char_traits<char>;
    line.clear();
    // The second argument keeps leading white space, which belongs to the line. The sentry fails
    // on a stream that already has an error or end-of-file bit set, which ends a loop over the
    // lines.
    const std::istream::sentry ok(in, true);
    if (!ok) {
        return false;
    }
    std::streambuf& buffer = *in.rdbuf();
    bool lineBreak = false;
    for (;;) {
        const traits::int_type c = buffer.sbumpc();
        if (traits::eq_int_type(c, traits::eof())) {
            // Only eofbit is set here, so a last line without a line break is still returned; the
            // next call then stops at the sentry.
            in.setstate(std::ios_base::eofbit);
            break;
        }
        // Looks at the next byte without consuming it. A "\r" that is not followed by "\n" stays
        // in the line as an ordinary character.
        if (c == '\r' && buffer.sgetc() == '\n') {
            continue; // the "\n" that follows ends the line
        }
        if (c == '\n') {
            lineBreak = true;
            break;
        }
        // Tested before the append, so a line of exactly cMaxImageFileLine (1048576) characters
        // passes and one more throws. The line break does not count.
        if (line.size() >= cMaxImageFileLine) {
            throw ELineTooLong();
        }
        line.push_back(traits::to_char_type(c));
    }
    // A blank line that has a line break returns true, so it does not end a reading loop.
    return lineBreak || !line.empty();
}

namespace {

int digitValue(char c, int base) {
    // 99 is above both bases in use, so a character that is no digit ends as -1. The same test
    // refuses 'a' in base 10, because its value 10 is not below 10.
    int value = 99;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// Skips a hex prefix at pos; returns the base of the digits that follow.
int numberBase(const std::string& text, std::size_t& pos) {
    const std::string_view rest = std::string_view(text).substr(pos);
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        pos += 2;
        return 16;
    }
    if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        pos += 1;
        return 16;
    }
    return 10;
}

} // namespace

bool textToInt(const std::string& text, int32_t& value) {
    // Only blanks are skipped; a tab, or a blank after the sign or the digits, fails later as a
    // non-digit.
    std::size_t pos = text.find_first_not_of(' ');
    if (pos == std::string::npos) {
        return false;
    }
    const bool negative = text[pos] == '-';
    if (text[pos] == '-' || text[pos] == '+') {
        ++pos;
    }
    const int base = numberBase(text, pos);
    // Refuses a bare sign or prefix such as "-" or "0x", which would otherwise read as 0.
    if (pos >= text.size()) {
        return false;
    }
    // The magnitude may reach 2^31 for a negative number.
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + (negative ? 1 : 0);
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text[pos], base);
        if (digit < 0) {
            return false;
        }
        magnitude = magnitude * base + digit;
        // Testing after each digit keeps magnitude far below the int64_t range, however long the
        // text is. "-2147483648" passes, while "2147483648" and "0xFFFFFFFF" are refused, and
        // value is then left as it was.
        if (magnitude > limit) {
            return false;
        }
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

std::string readHeaderValue(const std::string& line, const std::string& key) {
    // The first "=" splits the line, so the value may contain more of them. The key must match
    // exactly, including case and blanks: for the key "class", "class=26151" gives "26151" but
    // "class =26151" gives an empty text.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || std::string_view(line).substr(0, equals) != key) {
        return {};
    }
    return line.substr(equals + 1);
}

namespace {

// Reads the next line of the header, an empty text where the file has none.
std::string nextHeaderLine(std::istream& file) {
    std::string line;
    readTextLine(file, line);
    return line;
}

// Each call consumes one line. A missing line, a different key and an empty value all arrive as an
// empty text, which textToInt refuses, so they throw EConvertError too.
uint16_t headerInteger(std::istream& file, const std::string& key) {
    const std::string value = readHeaderValue(nextHeaderLine(file), key);
    int32_t number = 0;
    if (!textToInt(value, number)) {
        throw EConvertError(value);
    }
    // Keeps the low 16 bits, so -1 is stored as 65535, the same value as cUnknownCode.
    return static_cast<uint16_t>(number & 0xFFFF);
}

// Compares text and does not throw: "2" and "3" give their number, and anything else, an empty
// text included, gives cUnknownCode.
uint16_t bootloaderGeneration(const std::string& value) {
    if (value == "2") {
        return 2;
    }
    if (value == "3") {
        return 3;
    }
    return cUnknownCode;
}

} // namespace

bool readImageHeader(std::istream& file, TBl3FileHeader& header) {
    // These calls must stay in the order of the file's lines, because a key is checked on the next
    // line and not searched for. A line out of place throws for an integer field, but gives
    // cUnknownCode for the bootloader and an empty text for the date.
    header.kest_bl = bootloaderGeneration(readHeaderValue(nextHeaderLine(file), "bootloader"));
    header.kest_bl_ver = headerInteger(file, "bootloader version");
    header.kest_class = headerInteger(file, "class");
    header.kest_verH = headerInteger(file, "versionH");
    header.kest_verL = headerInteger(file, "versionL");
    header.kest_platform = headerInteger(file, "platform");
    header.kest_print = headerInteger(file, "print");
    header.kest_date = readHeaderValue(nextHeaderLine(file), "date");
    return true;
}

void dropHeaderLines(std::vector<std::string>& lines) {
    // The test is for "=" anywhere in a line, not for the known keys or for the first eight lines.
    std::erase_if(lines, [](const std::string& line) { return line.find('=') != line.npos; });
}

} // namespace lumbra
