// lumbra-update.exe: the native window that replaces the firmware of a Lumbra logger.
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "operator/Settings.h"
#include "window/win32/uMain.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int show) {
    using namespace lumbra;
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);

    const std::unique_ptr<UserSettings> settings = defaultUserSettings();
    TfrmMain frmMain(commandLineParameters(), *settings);
    frmMain.createForms();
    ShowWindow(frmMain.handle(), show);
    // Tab moves between the main window's controls.
    HWND mainWindow = frmMain.handle();
    return runMessageLoop([mainWindow](const MSG&) { return IsWindow(mainWindow) ? mainWindow : nullptr; });
}
