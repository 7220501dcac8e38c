// Text output keeps the C runtime's text mode (lines end in CR LF, as Windows programs
// write them); JSON lines are written in binary mode. The bar is redrawn in place through
// the console's virtual-terminal mode; a console without it gets plain progress lines.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "cli/Console.h"
#include "cmdline/ConsoleStreams.h"
#include "link/WideText.h"
#include "platform/Win32Names.h"
// After windows.h:
#include <shellapi.h>

namespace lumbra {

ConsoleStreams prepareConsole(bool machineOutput) {
    if (machineOutput)
        _setmode(_fileno(stdout), _O_BINARY);
    ConsoleStreams streams;
    streams.inputInteractive = isConsole(StandardStream::input);
    streams.errorInteractive = isConsole(StandardStream::error);
    streams.liveBar = streams.errorInteractive && enableVirtualTerminal(StandardStream::error);
    return streams;
}

// Windows has no SIGPIPE: a write to a closed pipe already fails without ending the program.
void ignoreClosedOutput() {}

bool stdoutMayShareTheTerminal() {
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

ProgramArguments programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return {std::vector<std::string>(argv, argv + argc), {}};
    ProgramArguments arguments;
    for (int i = 0; i < count; ++i)
        arguments.texts.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::optional<std::string> environmentText(const char* name) {
    const std::wstring wideName = widen(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size <= 1)
        return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size)
        return std::nullopt;
    value.resize(length);
    return narrow(value);
}

void useUtf8Output() {
    static const UINT own = GetConsoleOutputCP();
    if (own == 0 || own == CP_UTF8) // no console, or one that shows UTF-8 already
        return;
    if (SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { SetConsoleOutputCP(own); });
}

} // namespace lumbra
