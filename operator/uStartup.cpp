/*
 * Sets the run flags from the user's setting and the command line. The parameters must be stored
 * first, since each option is looked up in that stored list. Without the internal mode only the
 * format option has an effect.
 */
#include "operator/uStartup.h"

#include <cstdint>

#include "engine/uRunFlags.h"
#include "operator/uWinTools1V4.h"

namespace lumbra {

namespace {

constexpr int32_t cAccessCode = LUMBRA_ACCESS_CODE;

// "-" switches a check off; any other value leaves it as it is.
void applyCheckOption(const char* key, std::atomic<bool>& check) {
    if (getOption(key, "") == "-") {
        check = false;
    }
}

// Any value but exactly "+" or "-" leaves the flag alone.
void applyFormatOption() {
    const std::string value = getOption("mf:", "");
    if (value == "+") {
        gFormatMemory = true;
    } else if (value == "-") {
        gFormatMemory = false;
    }
}

void applyFileOption() {
    // Unlike the other options, a missing or different value resets the mode to internal.
    gFileMode = cFileModeInternal;
    if (getOption("f:", "-") == "+") {
        gFileMode = cFileModeFiles;
    }
}

} // namespace

bool readInternalMode(const UserSettings& settings) {
    // An absent setting is an empty optional, which equals no number, so the mode stays off.
    return settings.intern() == cAccessCode;
}

bool configureStartup(const std::vector<std::string>& parameters, const UserSettings& settings) {
    setCommandLine(parameters);
    const bool internalMode = readInternalMode(settings);
    if (internalMode) {
        applyCheckOption("cc:", gCheckClass);
        applyCheckOption("cf:", gCheckFirmware);
        applyCheckOption("cp:", gCheckPlatform);
    }
    applyFormatOption();
    if (internalMode) {
        applyFileOption();
    }
    return internalMode;
}

} // namespace lumbra
