// Runs lumbra-update.exe for the window tests and reads back what its windows show, so that a
// host script can find where to click and check what a person would see. It only reads: the
// host script's keys and clicks go through the X server that wine's windows live on. One
// request a line on standard input, one JSON line back on standard output:
//   start COMMAND LINE   starts the program                        -> {"started":true}
//   dump                 its visible windows with their controls,
//                        the clipboard and the height of a menu
//                        line (menus are drawn, not controls)      -> {"windows":[...],"clipboard":"...",...}
//   wait MS              waits up to MS for the program's end      -> {"exit":STATUS} or {"exit":null}
//   end                  ends the program if it still runs         -> {}
//   intern CODE|off      the per-user internal-mode value           -> {}
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "WindowText.h"
#include "link/WideText.h"

namespace lumbra {

namespace {

std::string quoted(const std::wstring& text) {
    std::string out = "\"";
    for (const char c : narrow(text)) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else
            out += c;
    }
    return out + "\"";
}

std::string rectJson(const RECT& rect) {
    std::ostringstream out;
    out << "[" << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom << "]";
    return out.str();
}

const char* boolJson(bool value) {
    return value ? "true" : "false";
}

constexpr UINT cTimeoutMs = 5000;

LRESULT ask(HWND window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_ABORTIFHUNG, cTimeoutMs, &result);
    return static_cast<LRESULT>(result);
}

// What a control shows: a progress bar its position, a list its rows, others their text. It
// has the focus when the focus is on it or on a part of it (the edit of a combo box).
std::string controlJson(HWND control, HWND focus) {
    const std::wstring type = windowClassName(control);
    std::wstring text = windowText(control, cTimeoutMs);
    std::string extra;
    if (lstrcmpiW(type.c_str(), PROGRESS_CLASSW) == 0)
        text = std::to_wstring(ask(control, PBM_GETPOS));
    if (lstrcmpiW(type.c_str(), WC_LISTVIEWW) == 0)
        extra += ",\"rowCount\":" + std::to_string(ask(control, LVM_GETITEMCOUNT));
    if (lstrcmpiW(type.c_str(), L"Button") == 0)
        extra += std::string(",\"checked\":") + boolJson(ask(control, BM_GETCHECK) == BST_CHECKED);
    RECT rect{};
    GetWindowRect(control, &rect);
    return "{\"id\":" + std::to_string(GetDlgCtrlID(control)) + ",\"class\":" + quoted(type) +
           ",\"text\":" + quoted(text) + ",\"rect\":" + rectJson(rect) +
           ",\"visible\":" + boolJson(IsWindowVisible(control)) + ",\"enabled\":" + boolJson(IsWindowEnabled(control)) +
           ",\"focused\":" + boolJson(focus && (control == focus || IsChild(control, focus))) + extra + "}";
}

struct Collected {
    DWORD process;
    std::vector<HWND> windows;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM collected) {
    auto& into = *reinterpret_cast<Collected*>(collected);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == into.process && IsWindowVisible(window))
        into.windows.push_back(window);
    return TRUE;
}

BOOL CALLBACK collectChild(HWND child, LPARAM children) {
    reinterpret_cast<std::vector<HWND>*>(children)->push_back(child);
    return TRUE;
}

std::string windowJson(HWND window) {
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    std::vector<HWND> children;
    EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&children));
    std::string controls;
    for (HWND child : children)
        controls += (controls.empty() ? "" : ",") + controlJson(child, thread.hwndFocus);
    RECT rect{};
    GetWindowRect(window, &rect);
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return "{\"title\":" + quoted(windowText(window, cTimeoutMs)) + ",\"id\":" + quoted(windowClassName(window)) +
           ",\"class\":" + quoted(windowClassName(window)) + ",\"rect\":" + rectJson(rect) +
           ",\"client\":" + rectJson(client) + ",\"active\":" + boolJson(thread.hwndActive == window) +
           ",\"exposed\":true" + ",\"enabled\":" + boolJson(IsWindowEnabled(window)) + ",\"controls\":[" + controls +
           "]}";
}

std::wstring clipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

std::string dump(DWORD process) {
    Collected collected{process, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&collected));
    std::string windows;
    for (HWND window : collected.windows)
        windows += (windows.empty() ? "" : ",") + windowJson(window);
    return "{\"windows\":[" + windows + "],\"clipboard\":" + quoted(clipboardText()) +
           ",\"menuHeight\":" + std::to_string(GetSystemMetrics(SM_CYMENU)) + "}";
}

void setInternalMode(const std::string& code) {
    const wchar_t* key = L"Software\\Tarnwick\\Kest";
    if (code == "off") {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"intern");
        return;
    }
    const DWORD value = std::stoul(code);
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"intern", REG_DWORD, &value, sizeof value);
}

} // namespace

} // namespace lumbra

int main() {
    using namespace lumbra;
    PROCESS_INFORMATION program{};
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string request = line.substr(0, line.find(' '));
        const std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        std::string reply = "{\"error\":\"unknown request\"}";
        if (request == "start") {
            if (program.hProcess) {
                CloseHandle(program.hThread);
                CloseHandle(program.hProcess);
            }
            program = {};
            std::wstring commandLine = widen(argument);
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                                nullptr, &startup, &program);
            reply = std::string("{\"started\":") + boolJson(started) + "}";
        } else if (request == "dump") {
            reply = dump(program.dwProcessId);
        } else if (request == "wait") {
            DWORD status = 0;
            const bool ended = program.hProcess &&
                               WaitForSingleObject(program.hProcess, std::stoul(argument)) == WAIT_OBJECT_0 &&
                               GetExitCodeProcess(program.hProcess, &status);
            reply = ended ? "{\"exit\":" + std::to_string(status) + "}" : "{\"exit\":null}";
        } else if (request == "end") {
            if (program.hProcess && WaitForSingleObject(program.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(program.hProcess, 99);
            reply = "{}";
        } else if (request == "intern") {
            setInternalMode(argument);
            reply = "{}";
        }
        std::cout << reply << std::endl;
    }
    if (program.hProcess && WaitForSingleObject(program.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(program.hProcess, 99);
    return 0;
}
