// A window as the X server holds it: the properties the program wrote and those the window
// manager answered with, read back from the server rather than from Qt.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class QWidget;

namespace lumbra {

namespace x11 {

// True on Qt's X11 platform.
bool available();
// True when a window manager runs on the display (_NET_SUPPORTING_WM_CHECK on the root).
bool windowManagerRunning();
// True once a running window manager has framed window; always true without one.
bool framedIfManaged(const QWidget& window);
// _NET_WM_NAME: the title the desktop shows.
QString title(const QWidget& window);
// _NET_WM_ALLOWED_ACTIONS set by the window manager, as atom names.
QStringList allowedActions(const QWidget& window);
// _NET_WM_WINDOW_TYPE, as atom names.
QStringList windowTypes(const QWidget& window);
// _MOTIF_WM_HINTS: flags, functions, decorations, ...; empty when not set.
std::vector<uint32_t> motifHints(const QWidget& window);
// Asks the window manager to close the window, as its close box would (_NET_CLOSE_WINDOW).
void requestClose(const QWidget& window);

} // namespace x11

} // namespace lumbra
