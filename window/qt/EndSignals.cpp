#include "window/qt/EndSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace lumbra {

namespace {

// The handler's only work: a byte to the event loop's end of a socket pair (both ends
// non-blocking, so a burst of signals never blocks the thread that took one).
int gSignalPair[2] = {-1, -1};

void wakeEventLoop(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(gSignalPair[1], &byte, 1);
    errno = saved;
}

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void onEndSignals(QObject& context, std::function<void()> ended) {
    if (gSignalPair[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gSignalPair) != 0)
        return; // the signals keep their default: they end the program
    auto* notifier = new QSocketNotifier(gSignalPair[0], QSocketNotifier::Read, &context);
    QObject::connect(notifier, &QSocketNotifier::activated, &context, [ended = std::move(ended)] {
        drain(gSignalPair[0]);
        ended();
    });
    struct sigaction action {};
    action.sa_handler = wakeEventLoop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

} // namespace lumbra
