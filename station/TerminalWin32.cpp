// The console as the station's terminal. The live table is redrawn in place through
// virtual terminal sequences: a console that cannot take them (before Windows 10) counts
// as no terminal, and the station shows its line view there.
#include "cmdline/ConsoleStreams.h"
#include "platform/Win32Names.h"
#include "station/Terminal.h"

namespace lumbra {

bool inputIsTerminal() {
    return isConsole(StandardStream::input);
}

bool outputIsTerminal() {
    return enableVirtualTerminal(StandardStream::output);
}

int outputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace lumbra
