/*
 * Asks the X server, over Qt's own xcb connection, what it holds for a window. A query turns the
 * property name into an atom, waits for the server's reply and converts it to numbers, names or
 * text; requestClose sends an event instead and does not wait for the outcome. The internal
 * helpers use the connection unchecked, so the public functions test available first and give an
 * empty or neutral result on other platforms.
 */
#include "tests/window/qt/X11Probe.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumbra {

namespace x11 {
namespace {

xcb_connection_t* connection() {
    // The offscreen platform answers as X11 too, without a connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// xcb allocates replies with malloc, so they must be released with free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(const char* name) {
    // The 0 lets the server create an atom it does not know yet, so XCB_ATOM_NONE means the
    // request itself failed.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

QString atomName(xcb_atom_t value) {
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection(), xcb_get_atom_name(connection(), value), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, hence the explicit length.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

Reply<xcb_get_property_reply_t> property(xcb_window_t window, const char* name) {
    // The 1024 counts 32-bit units, so at most 4096 bytes come back. An unset property still
    // yields a reply, with format 0 and length 0; null means the request failed, as for a window
    // that no longer exists.
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
}

std::vector<uint32_t> values32(xcb_window_t window, const char* name) {
    const auto reply = property(window, name);
    // An unset property also leaves here, through its format 0.
    if (!reply || reply->format != 32)
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 12 / 4 = 3 values. They are copied because the reply
    // is freed on return.
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

QStringList atomNames(const QWidget& window, const char* name) {
    QStringList names;
    if (!available())
        return names;
    for (uint32_t value : values32(static_cast<xcb_window_t>(window.winId()), name))
        names << atomName(value);
    return names;
}

xcb_window_t rootWindow() {
    // The root of the display's first screen; the connection must not be null.
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

} // namespace

bool available() {
    return connection() != nullptr;
}

bool windowManagerRunning() {
    // The order matters, since rootWindow needs a connection.
    return available() && !values32(rootWindow(), "_NET_SUPPORTING_WM_CHECK").empty();
}

bool framedIfManaged(const QWidget& window) {
    if (!windowManagerRunning())
        return true;
    // This asks Qt, not the server: the margins stay zero until Qt has processed the window
    // manager's framing, so a caller has to keep events running while it waits.
    return window.isVisible() && window.windowHandle() && !window.windowHandle()->frameMargins().isNull();
}

QString title(const QWidget& window) {
    if (!available())
        return {};
    const auto reply = property(static_cast<xcb_window_t>(window.winId()), "_NET_WM_NAME");
    if (!reply)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

QStringList allowedActions(const QWidget& window) {
    return atomNames(window, "_NET_WM_ALLOWED_ACTIONS");
}

QStringList windowTypes(const QWidget& window) {
    return atomNames(window, "_NET_WM_WINDOW_TYPE");
}

std::vector<uint32_t> motifHints(const QWidget& window) {
    return available() ? values32(static_cast<xcb_window_t>(window.winId()), "_MOTIF_WM_HINTS")
                       : std::vector<uint32_t>{};
}

void requestClose(const QWidget& window) {
    if (!available())
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    // Names the window to close, although the event itself is sent to the root.
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // source: a pager or the window manager's own controls
    // The root and these two masks route the event to the window manager; sent to the window
    // itself, it would reach the program instead.
    xcb_send_event(connection(), 0, rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // No reply is awaited, so without the flush the event could stay in xcb's output buffer.
    xcb_flush(connection());
}

} // namespace x11

} // namespace lumbra
