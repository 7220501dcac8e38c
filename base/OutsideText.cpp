/*
 * Makes text from outside displayable. shownText walks the input one UTF-8 sequence at a time:
 * sequenceLength tells how far the next one reaches, and the sequence is then either copied whole
 * or replaced by a \xHH escape. spreadsheetText judges the first character itself and leaves the
 * rest to shownText. The functions keep no state between calls.
 */
#include "base/OutsideText.h"

#include <cstdint>
#include <cstdio>

namespace lumbra {

namespace {

// The length of the valid UTF-8 sequence at the start of text (no overlong form, no
// surrogate, nothing above U+10FFFF); 0 when it is none.
size_t sequenceLength(std::string_view text) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80..9F would be an overlong form and ED A0..BF a surrogate, so these two leads narrow
        // the second byte: ED A0 80 gives 0.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 80..8F would be overlong, and F4 90 and up would lie above U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // The size is tested before byte(1) is read, so a sequence cut off at the end of text gives 0
    // without a read past it.
    if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::string escaped(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", value & 0xFF);
    return text;
}

bool isControl(uint8_t c) {
    return c < 0x20 || c == 0x7F;
}

// C2 80 .. C2 9F: U+0080 .. U+009F.
bool isC1(std::string_view sequence) {
    return sequence.size() == 2 && static_cast<uint8_t>(sequence[0]) == 0xC2 &&
           static_cast<uint8_t>(sequence[1]) <= 0x9F;
}

} // namespace

std::string shownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = sequenceLength(text.substr(at));
        const std::string_view sequence = text.substr(at, length);
        const uint8_t first = static_cast<uint8_t>(text[at]);
        if (length == 0)
            shown += escaped(first);
        else if (length == 1 && isControl(first))
            shown += escaped(first);
        else if (isC1(sequence))
            shown += escaped(static_cast<uint8_t>(sequence[1]));
        else
            shown += sequence;
        // An invalid lead advances by one byte and the next is judged afresh: E2 41 becomes \xE2
        // followed by A.
        at += length == 0 ? 1 : length;
    }
    return shown;
}

std::string spreadsheetText(std::string_view text) {
    // Tested on the raw text, as shownText turns a leading TAB into \x09, which no longer matches.
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    return (formula ? "'" : "") + shownText(text);
}

} // namespace lumbra
