// The console as the station's terminal. The live table is redrawn in place through
// virtual terminal sequences: a console that cannot take them (before Windows 10) counts
// as no terminal, and the station shows its line view there.
#include "platform/Win32Names.h"
#include "station/Terminal.h"

namespace lumbra {

namespace {

bool isConsole(DWORD stream, DWORD& mode) {
    const HANDLE h = GetStdHandle(stream);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

} // namespace

bool inputIsTerminal() {
    DWORD mode = 0;
    return isConsole(STD_INPUT_HANDLE, mode);
}

bool outputIsTerminal() {
    DWORD mode = 0;
    if (!isConsole(STD_OUTPUT_HANDLE, mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int outputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace lumbra
