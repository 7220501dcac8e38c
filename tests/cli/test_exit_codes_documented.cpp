// The exit statuses: --help's footer, the command-line page (docs/command-line.md) and the
// manual page list the same ones with the same meanings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli/ExitCodes.h"
#include "tests/cli/E2eKit.h"

namespace lumbra {

namespace {

using Codes = std::vector<std::pair<int, std::string>>;

Codes table(const PlatformWords& words) {
    Codes codes;
    for (const ExitCode& code : cExitCodes)
        codes.emplace_back(code.status, exitCodeMeaning(code, words));
    return codes;
}

std::string without(std::string text, const std::string& chars) {
    std::erase_if(text, [&](char c) { return chars.find(c) != std::string::npos; });
    return text;
}

// The rows "| 10 | meaning |" of the command-line page's table under "## Exit status",
// backticks removed.
Codes documentedCodes() {
    std::ifstream in(LUMBRA_SOURCE_DIR "/docs/command-line.md");
    static const std::regex cRow(R"(^\| (\d+) \| (.*) \|$)");
    Codes codes;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "## Exit status")
            inTable = true;
        else if (inTable && !codes.empty() && !line.starts_with("|"))
            break;
        else if (std::smatch m; inTable && std::regex_match(line, m, cRow))
            codes.emplace_back(std::stoi(m[1]), without(m[2], "`"));
    }
    return codes;
}

// ".TP / .B 10 / meaning" under .SH EXIT STATUS, roff's escaped hyphens plain.
Codes manPageCodes() {
    std::ifstream in(LUMBRA_SOURCE_DIR "/packaging/man/lumbra-update-cli.1");
    Codes codes;
    bool inSection = false;
    std::string previous;
    for (std::string line; std::getline(in, line); previous = line) {
        if (line.starts_with(".SH"))
            inSection = line == ".SH EXIT STATUS";
        else if (inSection && previous.starts_with(".B "))
            codes.emplace_back(std::stoi(previous.substr(3)), without(line, "\\"));
    }
    return codes;
}

TEST(ExitCodes, FooterReadmeAndManPageAgree) {
    EXPECT_EQ(documentedCodes(), table(cPosixWords));
    EXPECT_EQ(manPageCodes(), table(cPosixWords));

    TempDir config;
    const UpdaterResult help = runCliProgram({"--help"}, config.file("none"));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(exitCodesText()), std::string::npos) << help.out;
}

// A script tells the outcomes apart by the status alone: no two rows share one, and the
// statuses of the failure table follow those of a completed run, a fatal end and a usage error.
TEST(ExitCodes, EachStatusOnceInAscendingOrder) {
    for (size_t i = 1; i < cExitCodes.size(); ++i)
        EXPECT_LT(cExitCodes[i - 1].status, cExitCodes[i].status) << cExitCodes[i].meaning;
}

// The readme installed on Windows lists them as the Windows build's help does.
TEST(ExitCodes, WindowsReadmeListsTheWindowsMeanings) {
    std::ifstream in(LUMBRA_SOURCE_DIR "/packaging/windows/README.txt");
    std::stringstream readme;
    readme << in.rdbuf();
    const std::string footer = exitCodesText(cWindowsWords);
    EXPECT_NE(readme.str().find(footer), std::string::npos) << footer;
    EXPECT_EQ(footer.find("SIG"), std::string::npos) << footer;
}

} // namespace

} // namespace lumbra
