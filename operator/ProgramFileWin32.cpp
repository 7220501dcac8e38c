#include "operator/ProgramFile.h"

#include "platform/Win32Names.h"

namespace lumbra {

std::wstring programFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) { // a path that fills the buffer may have been cut: try a larger one
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace lumbra
