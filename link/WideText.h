// Text is UTF-8 inside the program and UTF-16 at the Windows API: the conversions both ways,
// and the system's text for an error code (defined for Windows only, in WideTextWin32.cpp).
#pragma once
#include <string>

namespace lumbra {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// The system's text for an error code (GetLastError) in the user's language, without the
// line break it ends with; "error N" where the system has none.
std::string systemMessage(unsigned long code);

} // namespace lumbra
