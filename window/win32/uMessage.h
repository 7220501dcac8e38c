// TfrmMessage: the notice window, one message with an OK button shown modally over the lower
// part of the main window.
#pragma once
#include <string>

#include "window/win32/Win32Ui.h"

namespace lumbra {

class TfrmMessage : public Form {
public:
    explicit TfrmMessage(HWND mainWindow);

    // Shows sMsg modally, placed by the main window's outer rectangle (x, y, w, h): inset by
    // 10 pixels on both sides, its bottom 10 pixels above the main window's bottom.
    void showMsg(const std::string& sMsg, int x, int y, int w, int h);
    std::string text() const;

private:
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void layout(int dpi);
    void Button1Click();

    HWND Memo1 = nullptr;
    HWND Button1 = nullptr;
    bool closed_ = true;
};

} // namespace lumbra
