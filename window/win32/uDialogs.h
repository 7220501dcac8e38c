// The modal questions, messages and file choosers of the native window.
#pragma once
#include <windows.h>

#include <string>

namespace lumbra {

// A modal question titled "Confirm" with a question icon and the buttons "Yes" and "No"
// (no accelerator marks); true only for "Yes". yesIsDefault chooses the button Enter presses.
bool askConfirm(HWND owner, const std::string& text, bool yesIsDefault);
// A modal message with one "OK" button, titled with the program's name, at the system's place.
void showMessage(HWND owner, const std::string& text);
// The same for a failure the operator should see.
void showError(HWND owner, const std::string& text);

// Full name of an existing file the operator picked, starting in folder; empty when cancelled.
std::wstring openFileName(HWND owner, const std::wstring& folder);
// Full name of the file to write; empty when cancelled.
std::wstring saveFileName(HWND owner, const std::wstring& suggestedName);

} // namespace lumbra
