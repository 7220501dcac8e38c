// The results log under the user's local application data: %LOCALAPPDATA%\Lumbra.
#include <windows.h>

#include <shlobj.h>

#include "link/WideText.h"
#include "station/StationPlaces.h"

namespace lumbra {

std::string defaultResultsLog(std::string& error) {
    PWSTR local = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
        // The buffer is the caller's to free even after a failure; freeing null does nothing.
        CoTaskMemFree(local);
        error = "the system names no local application data folder";
        return "";
    }
    const std::wstring folder = std::wstring(local) + L"\\Lumbra";
    CoTaskMemFree(local);
    // This creates one level only, which is enough because KF_FLAG_CREATE has made the parent. A
    // Lumbra folder from an earlier start is no error.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = "cannot create " + narrow(folder);
        return "";
    }
    return narrow(folder + L"\\station-results.csv");
}

} // namespace lumbra
