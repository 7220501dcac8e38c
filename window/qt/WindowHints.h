// The border and caption buttons a window asks of the window manager. Qt's window flags cannot
// say "no caption buttons" on X11: with none of the button flags Qt allows every function. So
// the X11 hints are written here, just before the window is mapped; elsewhere this does nothing
// and the window flags alone apply.
#pragma once

class QWidget;

namespace lumbra {

enum class WindowBorder {
    fixedSingle, // moves, cannot be resized
    dialog,      // moves, cannot be resized, no caption buttons of its own
    sizeable,    // moves and resizes
};

struct WindowDecoration {
    WindowBorder border;
    bool minimizeBox;
    bool maximizeBox;
    bool closeBox;
};

// Writes the decoration as Motif window-manager hints on window's native window. Call it from
// showEvent: a window manager reads them when it maps the window.
void requestDecoration(QWidget& window, const WindowDecoration& decoration);

} // namespace lumbra
