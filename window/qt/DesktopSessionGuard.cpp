#include "window/qt/DesktopSessionGuard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWidget>

namespace lumbra {

namespace {

const QString cPortal = QStringLiteral("org.freedesktop.portal.Desktop");
constexpr uint cInhibitLogout = 1;
constexpr uint cInhibitSuspend = 4;
// A hung session bus must not hold up the start of a run for longer than this.
constexpr int cBusTimeoutMs = 3000;

// The portal's name of the window: its X11 id in hex; empty elsewhere (no parent window).
QString portalWindowName(QWidget& window) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(window.winId(), 16);
}

// Asks the desktop portal not to end the session; returns the request to close afterwards,
// empty when there is no session bus or no portal.
QString inhibitOnDesktop(const QString& window, const std::string& reason) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage call =
        QDBusMessage::createMethodCall(cPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << window << cInhibitLogout + cInhibitSuspend
         << QVariantMap{{QStringLiteral("reason"), QString::fromStdString(reason)}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, cBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
}

void closeRequest(const QString& request) {
    QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
        cPortal, request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
}

class DesktopSessionGuard final : public SessionGuard {
public:
    explicit DesktopSessionGuard(QWidget& window) : window_(window), system_(windowSessionGuard(0)) {}
    ~DesktopSessionGuard() override { release(); }

    // What the login manager could not hold is the answer; the portal is a courtesy of the
    // desktop and may be missing.
    std::string hold(const std::string& reason) override {
        release();
        const std::string unavailable = system_->hold(reason);
        request_ = inhibitOnDesktop(portalWindowName(window_), reason);
        return unavailable;
    }

    void release() override {
        system_->release();
        if (!request_.isEmpty())
            closeRequest(request_);
        request_.clear();
    }

private:
    QWidget& window_;
    std::unique_ptr<SessionGuard> system_;
    QString request_;
};

} // namespace

std::unique_ptr<SessionGuard> desktopSessionGuard(QWidget& window) {
    return std::make_unique<DesktopSessionGuard>(window);
}

} // namespace lumbra
