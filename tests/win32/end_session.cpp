// Plays the system's part when the user ends the session although a program refused it ("Shut
// down anyway"), which wine's own end of the session (wineboot --end-session) never does: every
// top-level window of the programs with this file name, in the order of their process ids, is
// asked whether the session may end, then told that it ends whatever it answered; once a
// program's windows have handled that, or after the time the system waits for them, the
// program is ended, as the system ends it.
//
//   win32_end_session.exe PROGRAM.exe
//
// Prints one line per window and program; exit status 0 when every program handled the end in
// time, 1 when one had to be ended before, 2 when no window of such a program was found.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lumbra {

namespace {

// How long the system waits for a program to handle the end of the session.
constexpr UINT cEndSessionWaitMs = 20000;

std::wstring imageName(DWORD processId) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return L"";
    wchar_t path[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    const bool found = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    const std::wstring text = found ? path : L"";
    return text.substr(text.find_last_of(L"\\/") + 1);
}

// The top-level windows of every process named program, by process id.
std::map<DWORD, std::vector<HWND>> windowsOf(const std::wstring& program) {
    std::vector<HWND> all;
    EnumWindows(
        [](HWND window, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    std::map<DWORD, std::vector<HWND>> found;
    for (HWND window : all) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        if (lstrcmpiW(imageName(processId).c_str(), program.c_str()) == 0)
            found[processId].push_back(window);
    }
    return found;
}

// Returns whether every window handled the end in time; ends the process afterwards.
bool endProgram(DWORD processId, const std::vector<HWND>& windows) {
    for (HWND window : windows) {
        DWORD_PTR answer = TRUE;
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, cEndSessionWaitMs, &answer);
        std::printf("process %lu window %p: %s\n", processId, static_cast<void*>(window),
                    answer ? "may end the session" : "refuses the end of the session");
    }
    bool inTime = true;
    for (HWND window : windows) {
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, cEndSessionWaitMs, &ignored) &&
            IsWindow(window))
            inTime = false;
    }
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId)) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
    std::printf("process %lu: %s\n", processId, inTime ? "ended" : "ended before it handled the end");
    std::fflush(stdout);
    return inTime;
}

} // namespace

} // namespace lumbra

int main(int argc, char** argv) {
    using namespace lumbra;
    if (argc != 2) {
        std::fprintf(stderr, "usage: win32_end_session.exe PROGRAM.exe\n");
        return 2;
    }
    const std::string name = argv[1]; // a file name in ASCII
    const auto programs = windowsOf(std::wstring(name.begin(), name.end()));
    bool inTime = true;
    for (const auto& [processId, windows] : programs)
        inTime = endProgram(processId, windows) && inTime;
    return programs.empty() ? 2 : inTime ? 0 : 1;
}
