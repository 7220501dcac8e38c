// The trace's JSON lines: fields in the order given, any text readable back.
#include <gtest/gtest.h>

#include "base/JsonText.h"
#include "sim/Trace.h"

namespace lumbra {

namespace {

TEST(TraceLine, KeepsTheOrderAndEveryTextReadsBack) {
    // The literals are split before "e" because a hex escape would take that letter as a further
    // digit. A lone 0xFF is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD.
    const struct {
        std::string text;
        std::string readBack;
    } table[] = {
        {"plain", "plain"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {"quote \" back\\slash\r\n", "quote \" back\\slash\r\n"},
        {"line noise \xFF", "line noise \xEF\xBF\xBD"},
    };
    for (const auto& row : table) {
        const std::string line = traceLine({{"dir", "in"}, {"text", row.text}}, 12.3456);
        // The time leads and is rounded to three decimals, 12.3456 to 12.346.
        EXPECT_EQ(line.rfind(R"({"time_ms":12.346,"dir":"in","text":)", 0), 0u) << line;
        const auto value = parseJson(line);
        ASSERT_TRUE(value) << line;
        EXPECT_EQ(jsonString(*value, "text"), row.readBack) << line;
    }
}

} // namespace

} // namespace lumbra
