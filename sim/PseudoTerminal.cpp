/*
 * Opens a raw pseudo-terminal pair, holds the slave side open itself and puts an inotify watch on
 * the slave's path, so that closing the port shows up as a readable event. Opening first closes
 * whatever was open, and a failed set-up closes everything again.
 */
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumbra {

namespace {

// The reset to -1 lets close() run twice or on a half-opened object.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool setFlags(int fd, int statusFlags) {
    const int current = fcntl(fd, F_GETFL);
    return current >= 0 && fcntl(fd, F_SETFL, current | statusFlags) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

bool PseudoTerminal::open(std::string& error) {
    close();
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    char name[256] = {};
    if (openpty(&master_, &heldSlave_, name, &raw, nullptr) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    portPath_ = name;
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (!setFlags(master_, O_NONBLOCK) || !setFlags(heldSlave_, 0) || watch_ < 0 ||
        inotify_add_watch(watch_, name, IN_CLOSE) < 0) {
        error = std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

void PseudoTerminal::close() {
    closeFd(watch_);
    closeFd(heldSlave_);
    closeFd(master_);
}

bool PseudoTerminal::takeCloseEvents() {
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    for (;;) {
        // The watch is non-blocking, so read fails once the queue is empty, which ends the loop.
        const ssize_t got = read(watch_, buffer, sizeof buffer);
        if (got <= 0)
            return closed;
        for (ssize_t pos = 0; pos < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
            closed = closed || (event->mask & IN_CLOSE) != 0;
            // Events vary in length: a fixed header plus len bytes of name.
            pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void PseudoTerminal::releaseExclusiveUse() {
    // The exclusive mark belongs to the terminal, not to the descriptor that set it. The held
    // slave keeps the terminal alive, so the mark would outlast the tool and block ordinary later
    // opens.
    if (heldSlave_ >= 0)
        ioctl(heldSlave_, TIOCNXCL);
}

} // namespace lumbra
