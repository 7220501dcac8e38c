// TfrmProtocol: the report window, a time-stamped log of the current run, docked under the
// main window. Right-click offers Copy and Save as... .
#pragma once
#include <string>
#include <vector>

#include "window/win32/Win32Ui.h"

namespace lumbra {

class TfrmProtocol : public Form {
public:
    explicit TfrmProtocol(HWND mainWindow);

    void Add(const std::string& sLine);
    void Clear();
    std::vector<std::string> lines() const;

    // Puts the window's outer top left corner at the main window's bottom left corner unless
    // it lies there already.
    void dockUnder(const RECT& mainOuter);

private:
    void FormCreate();
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void layout();
    void showContextMenu(POINT screen);
    void copyToClipboard() const;
    void saveAs();
    static LRESULT CALLBACK memoProc(HWND memo, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);

    HWND mainWindow_;
    HWND Memo1 = nullptr;
};

} // namespace lumbra
