/*
 * Tells consoles from files and pipes by GetConsoleMode, which fails on a handle that is no
 * console.
 */
#include "cmdline/ConsoleStreams.h"

#include "platform/Win32Names.h"

namespace lumbra {

namespace {

HANDLE standardHandle(StandardStream stream) {
    switch (stream) {
    case StandardStream::input: return GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::output: return GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::error: return GetStdHandle(STD_ERROR_HANDLE);
    }
    return INVALID_HANDLE_VALUE;
}

bool consoleMode(HANDLE h, DWORD& mode) {
    // GetStdHandle gives null when the process has no such stream and INVALID_HANDLE_VALUE when it
    // fails.
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

} // namespace

bool isConsole(StandardStream stream) {
    DWORD mode = 0;
    return consoleMode(standardHandle(stream), mode);
}

bool enableVirtualTerminal(StandardStream stream) {
    const HANDLE h = standardHandle(stream);
    DWORD mode = 0;
    if (!consoleMode(h, mode))
        return false;
    // The other mode bits are kept; a console that refuses the new one gives false.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

} // namespace lumbra
