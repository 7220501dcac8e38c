#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/uWinTools1V4.h"

namespace lumbra {

TEST(GetOption, MatchRules) {
    struct Case {
        std::vector<std::string> parameters;
        const char* key;
        const char* expected;
    };
    const std::vector<Case> cases{
        {{"mf:+", "mf:-"}, "mf:", "+"},   // the first match wins
        {{"MF:+"}, "mf:", "+"},           // the key's case is ignored
        {{"Mf:Value"}, "mF:", "Value"},   // the value keeps its case
        {{"mf:"}, "mf:", "default"},      // the key alone is no match
        {{"mf:", "mf:-"}, "mf:", "-"},    // ... and the search goes on
        {{"mf"}, "mf:", "default"},       // shorter than the key
        {{"xmf:+"}, "mf:", "default"},    // the key must start the parameter
        {{"cf:-", "f:+"}, "f:", "+"},     // "cf:-" does not start with "f:"
        {{"f:a=b c"}, "f:", "a=b c"},     // everything after the key
        {{"{:x"}, "[:", "default"},       // only A-Z fold, not the bytes after them
        {{"\xC4:x"}, "\xE4:", "default"}, // nor bytes beyond ASCII
        {{}, "mf:", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getOption(c.parameters, c.key, "default"), c.expected)
            << c.key << " in " << testing::PrintToString(c.parameters);
    }
}

TEST(GetOption, ValueIsCutAfter1000Characters) {
    const std::string value1000(1000, 'v');
    EXPECT_EQ(getOption({"f:" + value1000 + "tail"}, "f:", ""), value1000);
    EXPECT_EQ(getOption({"f:" + value1000}, "f:", ""), value1000);
    EXPECT_EQ(getOption({"f:" + value1000.substr(1)}, "f:", ""), value1000.substr(1));
}

TEST(GetOption, ReadsTheStoredCommandLine) {
    setCommandLine({"mf:+", "f:+"});
    EXPECT_EQ(getOption("F:", "-"), "+");
    EXPECT_EQ(getOption("cc:", "none"), "none");
    setCommandLine({});
    EXPECT_EQ(getOption("f:", "-"), "-");
}

} // namespace lumbra
