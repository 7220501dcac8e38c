/*
 * Holds the choice of the serial port implementation that the link uses, keeps the latest open
 * error of a port, and turns error kinds into texts. A null gInstalledPort stands for the
 * platform's default port.
 */
#include "link/SerialPort.h"

#include <atomic>
#include <iterator>
#include <utility>

namespace lumbra {

namespace {
std::atomic<SerialPort*> gInstalledPort{nullptr};
} // namespace

SerialPort& currentSerialPort() {
    SerialPort* port = gInstalledPort.load(std::memory_order_acquire);
    return port ? *port : defaultSerialPort();
}

void setCurrentSerialPort(SerialPort* port) {
    // Release pairs with the acquire in currentSerialPort, so a thread that sees the new pointer
    // also sees the object behind it set up. The object is not owned here and must outlive its
    // use.
    gInstalledPort.store(port, std::memory_order_release);
}

PortError SerialPort::lastError() const {
    std::lock_guard lock(errorMutex_);
    // Returns a copy made under the lock, so a later setLastError cannot change it.
    return lastError_;
}

void SerialPort::setLastError(PortError error) {
    std::lock_guard lock(errorMutex_);
    lastError_ = std::move(error);
}

namespace {

struct KindRow {
    PortErrorKind kind;
    const char* text;
    const char* name;
};

constexpr KindRow cKinds[] = {
    {PortErrorKind::none, "", "none"},
    {PortErrorKind::notFound, "no such device", "notFound"},
    {PortErrorKind::accessDenied, "permission denied", "accessDenied"},
    {PortErrorKind::busy, "busy", "busy"},
    {PortErrorKind::notSerial, "not a serial device", "notSerial"},
    {PortErrorKind::io, "input/output error", "io"},
    {PortErrorKind::other, "cannot be used", "other"},
};

const KindRow& kindRow(PortErrorKind kind) {
    for (const KindRow& row : cKinds)
        if (row.kind == kind)
            return row;
    // A kind without a row gets the last one, so other must stay at the end of cKinds.
    return cKinds[std::size(cKinds) - 1];
}

} // namespace

const char* portErrorKindText(PortErrorKind kind) {
    return kindRow(kind).text;
}

const char* portErrorKindName(PortErrorKind kind) {
    return kindRow(kind).name;
}

std::string portErrorReason(const PortError& error) {
    std::string reason = portErrorKindText(error.kind);
    // The colon appears only between two parts: busy with call "open" and no osText gives "busy
    // (open)".
    if (!error.call.empty() || !error.osText.empty())
        reason += " (" + error.call + (error.call.empty() || error.osText.empty() ? "" : ": ") + error.osText + ")";
    return reason;
}

} // namespace lumbra
