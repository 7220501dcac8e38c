// lumbra-station.exe: the station's native window, many loggers updated or verified at once.
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

#include "operator/Settings.h"
#include "operator/uStartup.h"
#include "station/StationPlaces.h"
#include "station/Workers.h"
#include "window/win32/StationWindow.h"

namespace lumbra {

namespace {

constexpr int cUsageStatus = 2;
constexpr int cNoLogStatus = 1;

void startupError(const std::string& text) {
    std::wstring wide = widen(text);
    for (size_t at = wide.find(L'\n'); at != std::wstring::npos; at = wide.find(L'\n', at + 2))
        wide.insert(at, 1, L'\r');
    MessageBoxW(nullptr, wide.c_str(), L"Lumbra Station", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

} // namespace

} // namespace lumbra

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int show) {
    using namespace lumbra;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    StationWindowConfig config;
    if (const auto usage = parseStationWindowArgs(commandLineParameters(), config)) {
        startupError(*usage);
        return cUsageStatus;
    }
    config.updater = updaterBeside(thisProgram("lumbra-station.exe"));
    if (config.logPath.empty()) {
        std::string error;
        config.logPath = defaultResultsLog(error);
        if (config.logPath.empty()) {
            startupError("No place for the results log: " + error);
            return cNoLogStatus;
        }
    }
    config.internalMode = readInternalMode(*defaultUserSettings());

    const std::unique_ptr<StationRunner> runner = threadStationRunner();
    StationWindow window(std::move(config), *runner);
    window.show(show);
    // Every window of the program (the station window, a report) takes Tab, Enter, Escape and
    // the Alt mnemonics through the dialog manager of its own top-level window.
    return runMessageLoop([](const MSG& msg) { return msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr; });
}
