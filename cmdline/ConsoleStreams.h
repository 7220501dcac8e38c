// The standard streams as the Windows console sees them, shared by the updater's console and
// the station's terminal (defined for Windows only, in ConsoleStreamsWin32.cpp).
#pragma once

namespace lumbra {

enum class StandardStream { input, output, error };

// Whether the stream is attached to a console.
bool isConsole(StandardStream stream);
// Whether the stream is a console that takes virtual terminal sequences (cursor moves,
// erase-line); turns the console's virtual terminal processing on where it is off.
bool enableVirtualTerminal(StandardStream stream);

} // namespace lumbra
