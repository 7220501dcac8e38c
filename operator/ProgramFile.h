// The running program's own file, as the system names it (defined for Windows only, in
// ProgramFileWin32.cpp): where the window opens its file dialog, what the station starts
// as its workers, the caption beside a shutdown block reason.
#pragma once
#include <string>

namespace lumbra {

// The full path of the program's file; empty when the system cannot tell.
std::wstring programFile();

} // namespace lumbra
