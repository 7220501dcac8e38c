// TfrmInfo: the firmware overview, one row per image the program holds.
#pragma once
#include "operator/Overview.h"
#include "window/win32/Win32Ui.h"

namespace lumbra {

class TfrmInfo : public Form {
public:
    explicit TfrmInfo(HWND mainWindow);

    // Fills the list, opens the dialog at ALeft/ATop with outer height AHeight (its width
    // follows from the columns) and returns the modal result.
    int Execute(int ALeft, int ATop, int AWidth, int AHeight);

private:
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void addRow(const OverviewRow& row);
    // Each column as wide as the larger of its header and its contents, plus 5 pixels;
    // returns the sum of the widths.
    int sizeColumns();
    void layout();
    void close(int result);

    HWND ListView1 = nullptr;
    HWND Button1 = nullptr;
    int modalResult_ = 0;
    bool closed_ = true;
};

} // namespace lumbra
