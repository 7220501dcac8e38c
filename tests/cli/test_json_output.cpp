// The JSON text of the updater's --json output.
#include <gtest/gtest.h>

#include "cli/Json.h"

namespace {

// Checks the exact text that the JSON writer produces for strings and objects, including control
// characters, malformed UTF-8 and member order.
TEST(JsonString, EscapesWhatJsonRequires) {
    // Inputs with unusual bytes carry an explicit length where needed: "nul\0x" is 5 bytes, and
    // without the 5 the string would end at the NUL.
    const struct {
        std::string in;
        std::string out;
    } table[] = {
        {"", R"("")"},
        {"Start at serial port \"ttyUSB0\"", R"("Start at serial port \"ttyUSB0\"")"},
        {"C:\\path", R"("C:\\path")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    };
    for (const auto& row : table)
        EXPECT_EQ(jsonString(row.in), row.out) << row.in;
}

TEST(JsonString, ReplacesBytesThatAreNotUtf8) {
    const struct {
        std::string in;
        std::string out;
    } table[] = {
        {"\xFF", R"("\ufffd")"},
        {"ab\xC3", R"("ab\ufffd")"},                           // sequence cut off
        {"\xC0\xAF", R"("\ufffd\ufffd")"},                     // overlong form
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},           // surrogate
        {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}, // above U+10FFFF
        {"\xE2\x28\xA1", R"("\ufffd(\ufffd")"},                // bad continuation
    };
    for (const auto& row : table)
        EXPECT_EQ(jsonString(row.in), row.out);
}

TEST(JsonObject, KeepsMembersInOrderWithTheirTypes) {
    const std::string nested = JsonObject().add("k", 1).str();
    // Doubles come out with three decimals, 1.5 as 1.500, and addRaw inserts its text unquoted, so
    // that text must already be JSON.
    const std::string text =
        JsonObject().add("a", "x\"y").add("n", -3).add("d", 1.5).add("b", true).addNull("z").addRaw("o", nested).str();
    EXPECT_EQ(text, R"({"a":"x\"y","n":-3,"d":1.500,"b":true,"z":null,"o":{"k":1}})");
    EXPECT_EQ(JsonObject().str(), "{}");
}

} // namespace
