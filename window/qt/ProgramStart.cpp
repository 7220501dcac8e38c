/*
 * Handles the requests that need no window and looks for signs of a display, judging by arguments
 * and environment alone without trying to connect.
 */
#include "window/qt/ProgramStart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumbra {

namespace {

// A variable that is set but empty counts as unset.
bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

} // namespace

bool answeredInfoRequest(int argc, char** argv, const char* program, const std::function<void()>& printHelp) {
    // The first match decides: "--version -h" prints only the version.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp();
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, LUMBRA_VERSION);
            return true;
        }
    }
    return false;
}

bool displayAvailable(int argc, char** argv) {
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"))
        return true;
    // Only the option's presence counts; its value isn't checked.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            return true;
    return false;
}

} // namespace lumbra
