// JSON text as the programs write and read it: escapes, UTF-8, member order, strict reading.
#include <gtest/gtest.h>

#include "base/JsonText.h"

namespace lumbra {

namespace {

// U+FFFD takes three bytes in UTF-8, so code that cuts it out of a text has to remove
// cReplacement.size() bytes, not one.
const std::string cReplacement = "\xEF\xBF\xBD"; // U+FFFD

TEST(JsonText, EscapesWhatJsonRequiresAndKeepsUtf8) {
    // Both columns are std::string so that a row can carry a NUL by giving its length:
    // std::string("nul\0x", 5) keeps five bytes, while the bare literal would end after nul.
    // Literals are split where the letter after a hex escape is itself a hex digit, since \x9F
    // followed directly by e would be read as one longer escape.
    const struct {
        std::string in;
        std::string out;
    } table[] = {
        {"", R"("")"},
        {"Start at serial port \"ttyUSB0\"", R"("Start at serial port \"ttyUSB0\"")"},
        {"C:\\path", R"("C:\\path")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    };
    for (const auto& row : table)
        EXPECT_EQ(jsonText(row.in), row.out) << row.in;
}

// A byte that is no part of valid UTF-8 becomes U+FFFD; the text stays valid JSON.
TEST(JsonText, ReplacesBytesThatAreNotUtf8) {
    const struct {
        const char* name;
        std::string in;
        std::string kept; // what must survive around the bad bytes
    } table[] = {
        {"lone byte",
         "a\xFF"
         "b",
         "ab"},
        {"sequence cut off", "ab\xC3", "ab"},
        {"overlong form",
         "\xC0\xAF"
         "x",
         "x"},
        {"surrogate",
         "\xED\xA0\x80"
         "x",
         "x"},
        {"above U+10FFFF",
         "\xF4\x90\x80\x80"
         "x",
         "x"},
        {"bad continuation", "\xE2\x28\xA1", "("},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const std::string text = jsonText(row.in);
        const auto back = parseJson(text);
        ASSERT_TRUE(back) << text;
        const std::string read = back->get<std::string>();
        // Without this check, a writer that silently drops the bad bytes would pass as well,
        // because the comparison with kept ignores the replacements.
        EXPECT_NE(read.find(cReplacement), std::string::npos) << read;
        std::string rest = read;
        // Strips the replacements one by one, so the table does not fix how many of them a bad
        // sequence yields. E2 28 A1 has to leave "(" whether each bad byte or each run of them was
        // replaced.
        for (size_t at; (at = rest.find(cReplacement)) != std::string::npos;)
            rest.erase(at, cReplacement.size());
        EXPECT_EQ(rest, row.kept);
    }
}

TEST(JsonText, KeepsMembersInOrderWithTheirTypes) {
    // The order a, n, d, b, z, o is not alphabetical, so a Json type that sorts its keys fails the
    // comparison below.
    const Json object = {{"a", "x\"y"}, {"n", -3}, {"d", 1.5}, {"b", true}, {"z", nullptr}, {"o", {{"k", 1}}}};
    EXPECT_EQ(jsonText(object), R"({"a":"x\"y","n":-3,"d":1.5,"b":true,"z":null,"o":{"k":1}})");
    EXPECT_EQ(jsonText(Json::object()), "{}");
    // An empty optional is written as null and its member stays in the object.
    EXPECT_EQ(jsonText({{"none", valueOrNull(std::optional<int>())}, {"some", valueOrNull(std::optional<int>(4))}}),
              R"({"none":null,"some":4})");
}

TEST(JsonText, ReadsOnlyValidJson) {
    // In the tab row the compiler turns \t into a raw tab, which JSON forbids inside a string. In
    // the \\x row a backslash and an x reach the parser, an escape that JSON does not know.
    for (const char* text : {"", "{", "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "\"open", "\"bad \\x\"", "01", "01x", "-",
                             "1.", "{\"a\":1} x", "\"tab\there\"", "nul", "{'a':1}", "{\"a\":1} // note", "NaN"})
        EXPECT_FALSE(parseJson(text)) << text;
    const auto value = parseJson(R"( {"type":"summary","n":-12.5e1,"text":"a\"b\u00fc\ud83d\ude00","x":{"y":"z"}} )");
    ASSERT_TRUE(value);
    EXPECT_EQ(jsonString(*value, "type"), "summary");
    EXPECT_EQ(jsonNumber(*value, "n"), -125.0);
    EXPECT_EQ(jsonString(*value, "text"), "a\"b\xC3\xBC\xF0\x9F\x98\x80");
    EXPECT_EQ(jsonString(value->at("x"), "y"), "z");
    // A member of another kind, a missing one, or no object at all reads as nothing.
    EXPECT_EQ(jsonString(*value, "n"), "");
    EXPECT_FALSE(jsonNumber(*value, "type"));
    EXPECT_EQ(jsonString(*value, "missing"), "");
    EXPECT_EQ(jsonString(Json::array(), "type"), "");
}

} // namespace

} // namespace lumbra
