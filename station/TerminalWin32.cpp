#include "platform/Win32Names.h"
#include "station/Terminal.h"

namespace lumbra {

namespace {

bool isConsole(DWORD stream) {
    DWORD mode = 0;
    const HANDLE h = GetStdHandle(stream);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

} // namespace

bool inputIsTerminal() {
    return isConsole(STD_INPUT_HANDLE);
}

bool outputIsTerminal() {
    return isConsole(STD_OUTPUT_HANDLE);
}

int outputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace lumbra
