// What the native windows share: text conversion, design sizes at the screen's resolution,
// the system message font, a window class per form, modal showing and the busy cursor.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "link/WideText.h"

namespace lumbra {

// The program's parameters as UTF-8, the program path excluded.
std::vector<std::string> commandLineParameters();

std::string windowText(HWND window);
void setWindowText(HWND window, const std::string& text);

// The resolution a window is shown at (the window's monitor where the system tells it).
int windowDpi(HWND window);
// A size of the window design, given at designDpi, at dpi.
inline int designPx(int px, int designDpi, int dpi) {
    return MulDiv(px, dpi, designDpi);
}
// The system's message font at dpi; kept for the program's life.
HFONT messageFont(int dpi);

// A child control with the message font.
HWND createControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style, int id, int dpi,
                   DWORD exStyle = 0);

// A window's outer rectangle and its size.
RECT outerRect(HWND window);
inline int rectWidth(const RECT& r) {
    return r.right - r.left;
}
inline int rectHeight(const RECT& r) {
    return r.bottom - r.top;
}
// The outer size of a window with this client size, style and menu.
SIZE outerSizeFor(HWND window, int clientWidth, int clientHeight);

// A top-level window whose messages go to a C++ object; the object lives as long as the window.
class Form {
public:
    Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    HWND handle() const { return hwnd_; }

protected:
    // Creates the window (hidden) with the window class of this form.
    // A child window (WS_CHILD) has owner as its parent and menu as its identifier.
    void createWindow(const wchar_t* windowClass, DWORD style, DWORD exStyle, const std::string& caption, HWND owner,
                      HMENU menu = nullptr, UINT classStyle = 0);
    virtual LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Shows window modally: the thread's other windows are disabled and messages are handled
// (notifications included) until done turns true or the program quits. Hides it afterwards.
void showModal(HWND window, const bool& done);

// Handles the thread's messages until WM_QUIT and returns its code. The window dialogOf names
// for a message (nullptr: none) takes it first through its dialog manager: Tab, Enter, Escape
// and the Alt mnemonics.
int runMessageLoop(const std::function<HWND(const MSG&)>& dialogOf);

// The hourglass over every window of the program while set.
void setBusyCursor(bool busy);
bool busyCursor();

} // namespace lumbra
