// Start-up configuration: any command-line parameters and any settings file. The run flags
// that result are checked against the option rules applied independently, and the value
// "intern" against a plain reading of the file.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "engine/uRunFlags.h"
#include "operator/SettingsXdg.h"
#include "operator/uStartup.h"
#include "operator/uWinTools1V4.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/MemFile.h"
#include "tests/support/FixedSettings.h"

namespace lumbra {

namespace {

// N separators give N + 1 parts, with empty ones kept: "a,,b" cut at the comma gives "a", "" and
// "b", and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1)
        parts.push_back(text.substr(begin, end - begin));
    parts.push_back(text.substr(begin));
    return parts;
}

// Changes ASCII letters only, so the comparison depends on no locale.
char upperAZ(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The first parameter that begins with the key, case ignored, and has at least one character after
// it decides. For the key "cc:", "CC:-" gives "-", while a bare "cc:" is passed over and a later
// parameter can still match.
std::string expectedOption(const std::vector<std::string>& parameters, const std::string& key,
                           const std::string& defaultValue) {
    for (const std::string& p : parameters) {
        if (p.size() <= key.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < key.size(); ++i)
            same = same && upperAZ(p[i]) == upperAZ(key[i]);
        if (same)
            return p.substr(key.size(), 1000);
    }
    return defaultValue;
}

// The first intern line of the general part decides even when its value is no number: the result
// is then empty and later lines are not tried. Lines before any section header count as general.
std::optional<int32_t> expectedIntern(const std::string& text) {
    bool general = true;
    for (std::string line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The match is exact, so "[general]" ends the general part just as any other section does.
        if (!line.empty() && line[0] == '[') {
            general = line == "[General]";
            continue;
        }
        if (!general || line.rfind("intern=", 0) != 0)
            continue;
        const std::string value = line.substr(7);
        // Nothing after the equals sign, or a lone minus, leaves no digits and gives no value. The
        // digit test also keeps out a leading blank or plus, which strtoll would accept.
        const size_t digits = !value.empty() && value[0] == '-' ? 1 : 0;
        if (value.size() == digits || value.find_first_not_of("0123456789", digits) != std::string::npos)
            return std::nullopt;
        // strtoll sets errno on overflow but never clears it, so a stale value would refuse a good
        // number. 2147483648 passes strtoll and is then refused by the 32-bit range.
        errno = 0;
        const long long number = std::strtoll(value.c_str(), nullptr, 10);
        if (errno != 0 || number < INT32_MIN || number > INT32_MAX)
            return std::nullopt;
        return static_cast<int32_t>(number);
    }
    return std::nullopt;
}

void checkFlags(const std::vector<std::string>& parameters, bool internal) {
    // Each lookup is compared with the independent rule before its value is used to work out a
    // flag.
    auto option = [&](const char* key, const char* defaultValue) {
        const std::string value = getOption(key, defaultValue);
        FUZZ_CHECK(value == expectedOption(parameters, key, defaultValue));
        FUZZ_CHECK(value.size() <= cMaxOptionValue);
        return value;
    };
    // The && looks these options up in internal mode only; outside it the three checks must stay
    // on whatever the parameters say. The mf: option counts in both modes.
    FUZZ_CHECK(gCheckClass == !(internal && option("cc:", "") == "-"));
    FUZZ_CHECK(gCheckFirmware == !(internal && option("cf:", "") == "-"));
    FUZZ_CHECK(gCheckPlatform == !(internal && option("cp:", "") == "-"));
    FUZZ_CHECK(gFormatMemory == (option("mf:", "") == "+"));
    const int32_t fileMode = !internal                  ? cFileModeNormal
                             : option("f:", "-") == "+" ? cFileModeFiles
                                                        : cFileModeInternal;
    FUZZ_CHECK(gFileMode == fileMode);
    FUZZ_CHECK(!gInfoOnly);
}

} // namespace

} // namespace lumbra

// Input: parameters separated by NUL bytes, then a 0xFF byte and the settings file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumbra;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Without a 0xFF byte find returns npos, which min turns into the input's size: everything is
    // then parameters and the settings text is empty.
    const size_t fileStart = std::min(input.find('\xFF'), input.size());
    const std::string settingsText = fileStart < input.size() ? input.substr(fileStart + 1) : "";

    const MemFile file(settingsText);
    const std::optional<int32_t> intern = ConfigFileSettings(file.path()).intern();
    FUZZ_CHECK(intern == expectedIntern(settingsText));

    std::vector<std::string> parameters = split(input.substr(0, fileStart), '\0');
    // Half of the inputs run in the internal mode, whatever the file says.
    const bool forceInternal = !parameters.empty() && !parameters[0].empty() && (parameters[0][0] & 1);
    const FixedSettings settings(forceInternal ? std::optional<int32_t>(LUMBRA_ACCESS_CODE) : intern);

    // The flags are globals that outlive one input, so what the previous input set must not reach
    // this one's checks.
    resetRunFlags();
    const bool internal = configureStartup(parameters, settings);
    FUZZ_CHECK(internal == (settings.intern() == LUMBRA_ACCESS_CODE));
    checkFlags(parameters, internal);
    return 0;
}
