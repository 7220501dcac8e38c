/*
 * Turns a WindowDecoration into five 32-bit words and stores them as a property of the X11 window.
 * requestDecoration does nothing without an X11 connection, for a widget that is not a top-level
 * window, or when the property's name yields no atom.
 */
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "window/qt/WindowHints.h"

namespace lumbra {

namespace {

// The Motif hints record as window managers read it: flags, functions, decorations, input
// mode, status.
constexpr uint32_t cHintsFunctions = 1u << 0;
constexpr uint32_t cHintsDecorations = 1u << 1;

// Bits of the functions word and of the decorations word.
enum : uint32_t {
    cFuncResize = 1u << 1,
    cFuncMove = 1u << 2,
    cFuncMinimize = 1u << 3,
    cFuncMaximize = 1u << 4,
    cFuncClose = 1u << 5
};
enum : uint32_t {
    cDecorBorder = 1u << 1,
    cDecorResizeHandle = 1u << 2,
    cDecorTitle = 1u << 3,
    cDecorMenu = 1u << 4,
    cDecorMinimize = 1u << 5,
    cDecorMaximize = 1u << 6
};

// A fixedSingle window with minimize and close gets functions 4 + 8 + 32 = 44 and decorations 2 +
// 8 + 32 + 16 = 58.
std::array<uint32_t, 5> motifHints(const WindowDecoration& d) {
    const bool sizeable = d.border == WindowBorder::sizeable;
    uint32_t functions = cFuncMove;
    uint32_t decorations = cDecorBorder | cDecorTitle;
    if (sizeable) {
        functions |= cFuncResize;
        decorations |= cDecorResizeHandle;
    }
    if (d.minimizeBox) {
        functions |= cFuncMinimize;
        decorations |= cDecorMinimize;
    }
    // Maximizing changes the size, so maximizeBox counts only for a sizeable border.
    if (d.maximizeBox && sizeable) {
        functions |= cFuncMaximize;
        decorations |= cDecorMaximize;
    }
    if (d.closeBox) {
        functions |= cFuncClose;
        decorations |= cDecorMenu;
    }
    // The two flag bits declare the functions and decorations words valid; the input mode and
    // status words stay unflagged at 0.
    return {cHintsFunctions | cHintsDecorations, functions, decorations, 0, 0};
}

// Waits for the server's answer; a failed request gives a null reply and so XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void requestDecoration(QWidget& window, const WindowDecoration& decoration) {
    // The offscreen platform answers as X11 too, without a connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window.isWindow())
        return;
    const xcb_atom_t atom = internAtom(connection, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE)
        return;
    const std::array<uint32_t, 5> hints = motifHints(decoration);
    // winId() creates the native window if there is none yet. The atom serves as both the
    // property's name and its type, and 32 is the width of each item in bits.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), atom, atom, 32,
                        hints.size(), hints.data());
    // xcb buffers its requests; the flush sends this one out now instead of leaving it in the
    // buffer.
    xcb_flush(connection);
}

} // namespace lumbra
