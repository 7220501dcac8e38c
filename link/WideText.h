// Text is UTF-8 inside the program and UTF-16 at the Windows API: the conversions both ways
// (defined for Windows only, in WideTextWin32.cpp).
#pragma once
#include <string>

namespace lumbra {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

} // namespace lumbra
