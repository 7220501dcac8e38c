// Reading another program's windows for the window tests: their texts and class names.
#pragma once

#include <windows.h>

#include <string>

namespace lumbra {

// The window's text; "<no answer>" when its program does not answer within timeoutMs.
inline std::wstring windowText(HWND window, UINT timeoutMs = 10000) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &length))
        return L"<no answer>";
    std::wstring buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                        timeoutMs, &copied);
    buffer.resize(copied);
    return buffer;
}

inline std::wstring windowClassName(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

} // namespace lumbra
