// Text from outside the program (a converter's USB descriptors, port names, image files)
// as it may be shown: written into a terminal, a table, a report line or a CSV field, it
// never acts on its reader.
#pragma once
#include <string>
#include <string_view>

namespace lumbra {

// text with every control character (C0, DEL, C1) and every byte that is not part of a
// valid UTF-8 sequence written as \xHH (a C1 character by its code, U+009B as \x9B; a
// lone byte by its value). Valid UTF-8 outside those passes unchanged, the backslash too:
// shown again, a shown text stays as it is (the updater's report lines pass through the
// station), and a device path reads as one. A text that spells \x1B itself reads like the
// escape; neither acts on the reader.
std::string shownText(std::string_view text);

// shownText of text for a spreadsheet's cell: a leading ' when text starts with a
// character a spreadsheet takes for a formula (=, +, -, @, TAB, CR).
std::string spreadsheetText(std::string_view text);

} // namespace lumbra
