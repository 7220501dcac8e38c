/*
 * Wraps the system's message boxes and file choosers, converting text to what they expect.
 * askConfirm also places a thread hook that lives just long enough to rename the buttons of its
 * box; gConfirmHook carries the handle between the two. The file choosers return an empty name
 * when the dialog yields none.
 */
#include "window/win32/uDialogs.h"

#include <commdlg.h>

#include <vector>

#include "operator/uRunControl.h"
#include "window/win32/Win32Ui.h"

namespace lumbra {

namespace {

constexpr DWORD cFileNameChars = 32768;

// Set only from askConfirm's installing the hook until the box is activated or, failing that,
// until MessageBoxW returns.
HHOOK gConfirmHook = nullptr;

// Gives the question's buttons their texts before the box is shown: the system's own
// carry accelerator marks or the system's language.
LRESULT CALLBACK renameButtons(int code, WPARAM wParam, LPARAM lParam) {
    // wParam is the window about to be activated, here the box with its buttons already created.
    // The hook removes itself at once so that later activations are left alone.
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        SetDlgItemTextW(box, IDYES, L"Yes");
        SetDlgItemTextW(box, IDNO, L"No");
        UnhookWindowsHookEx(gConfirmHook);
        gConfirmHook = nullptr;
        return 0;
    }
    return CallNextHookEx(gConfirmHook, code, wParam, lParam);
}

int messageBox(HWND owner, const std::string& text, const std::string& title, UINT type) {
    return MessageBoxW(owner, widen(text).c_str(), widen(title).c_str(), type | MB_TASKMODAL);
}

// Line breaks as an edit control and a message box expect them.
std::string crlf(const std::string& text) {
    // Expects bare line feeds: "a\nb" becomes "a\r\nb", but an existing "\r\n" would get a second
    // "\r".
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

bool askConfirm(HWND owner, const std::string& text, bool yesIsDefault) {
    gConfirmHook = SetWindowsHookExW(WH_CBT, renameButtons, nullptr, GetCurrentThreadId());
    const int answer = messageBox(owner, crlf(text), "Confirm",
                                  MB_YESNO | MB_ICONQUESTION | (yesIsDefault ? MB_DEFBUTTON1 : MB_DEFBUTTON2));
    // Still set when the box was never activated, for example because it could not be created.
    if (gConfirmHook) {
        UnhookWindowsHookEx(gConfirmHook);
        gConfirmHook = nullptr;
    }
    return answer == IDYES;
}

void showMessage(HWND owner, const std::string& text) {
    messageBox(owner, crlf(text), cAppTitle, MB_OK);
}

void showError(HWND owner, const std::string& text) {
    messageBox(owner, crlf(text), cAppTitle, MB_OK | MB_ICONERROR);
}

std::wstring openFileName(HWND owner, const std::wstring& folder) {
    // The leading null means that no file name is preset.
    std::vector<wchar_t> name(cFileNameChars, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = cFileNameChars;
    dialog.lpstrInitialDir = folder.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    return GetOpenFileNameW(&dialog) ? std::wstring(name.data()) : std::wstring();
}

std::wstring saveFileName(HWND owner, const std::wstring& suggestedName) {
    std::vector<wchar_t> name(cFileNameChars, L'\0');
    // Copying one character less than the buffer holds keeps the last one null, so an overlong
    // suggestion is cut but stays terminated.
    suggestedName.copy(name.data(), cFileNameChars - 1);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = cFileNameChars;
    // Pairs of label and pattern; the literal's own terminator supplies the second null that ends
    // the list.
    dialog.lpstrFilter = L"Text files (*.txt)\0*.txt\0All files\0*.*\0";
    dialog.lpstrDefExt = L"txt";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    return GetSaveFileNameW(&dialog) ? std::wstring(name.data()) : std::wstring();
}

} // namespace lumbra
