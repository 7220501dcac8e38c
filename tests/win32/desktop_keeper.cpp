// Keeps the wine prefix's desktop process running while the Windows tests run. Wine starts
// that process for the first program that needs a window, with that program's standard
// handles; a test reading a program's output pipes to their end would then wait until the
// last window of every other test had closed. Started once before the tests, with the
// session's log as its output, this program is the one the desktop is started for.
//
// Prints "ready" once its (message-only) window exists; runs until wineserver -k ends it.
#include <windows.h>

#include <cstdio>

int main() {
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "win32_desktop_keeper: no window (error %lu)\n", GetLastError());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
