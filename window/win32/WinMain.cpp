// lumbra-update.exe: the native window that replaces the firmware of a Lumbra logger.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "operator/Settings.h"
#include "window/win32/uMain.h"

namespace lumbra {

namespace {

// The program's parameters as UTF-8, the program path excluded.
std::vector<std::string> commandLineParameters() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> parameters;
    for (int i = 1; i < count; ++i)
        parameters.push_back(narrow(arguments[i]));
    LocalFree(arguments);
    return parameters;
}

int runMessageLoop(HWND mainWindow) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab moves between the main window's controls.
        if (IsWindow(mainWindow) && IsDialogMessageW(mainWindow, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

} // namespace

} // namespace lumbra

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int show) {
    using namespace lumbra;
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);

    const std::unique_ptr<UserSettings> settings = defaultUserSettings();
    TfrmMain frmMain(commandLineParameters(), *settings);
    frmMain.createForms();
    ShowWindow(frmMain.handle(), show);
    return runMessageLoop(frmMain.handle());
}
