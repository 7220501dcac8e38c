/*
 * Opens a pseudo-terminal and moves raw bytes through its master end. The constructor sets up both
 * descriptors or throws with neither left open; after that, writeMaster() sends everything or
 * throws, while readMaster() returns whatever arrived in time.
 */
#include "tests/support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumbra {

namespace {

void makeRawAndCloseOnExec(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
    // Raw mode turns off echo, line buffering and newline translation, which would otherwise alter
    // binary data on its way through.
    cfmakeraw(&settings);
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        throw std::runtime_error(std::string("tcsetattr: ") + std::strerror(errno));
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // Resetting to -1 makes a second close harmless: after closeMaster() the destructor skips a
    // number the system may have reused.
    fd = -1;
}

} // namespace

PtyPair::PtyPair() {
    std::array<char, 128> name{};
    if (openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    slavePath_ = name.data();
    try {
        makeRawAndCloseOnExec(master_);
        makeRawAndCloseOnExec(slave_);
    } catch (...) {
        // The destructor does not run when a constructor throws, so both ends are closed here.
        closeFd(master_);
        closeFd(slave_);
        throw;
    }
}

PtyPair::~PtyPair() {
    closeFd(master_);
    closeFd(slave_);
}

void PtyPair::closeMaster() {
    closeFd(master_);
}

void PtyPair::closeSlave() {
    closeFd(slave_);
}

void PtyPair::writeMaster(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw std::runtime_error(std::string("write to pty master: ") + std::strerror(errno));
        // A write may take only part of the data, so the loop goes on from the first byte not yet
        // accepted.
        done += static_cast<size_t>(r);
    }
}

std::vector<uint8_t> PtyPair::readMaster(size_t n, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{master_, POLLIN, 0};
        // The time left is tested first because poll() waits without limit on a negative timeout.
        // A timeout of 0 thus returns no bytes, even if some are waiting.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        if (!(p.revents & POLLIN))
            break;
        std::array<uint8_t, 256> buffer{};
        // Never asks for more than is still wanted, so later bytes stay for the next call: for n =
        // 300, at most 256 and then at most 44.
        const ssize_t r = ::read(master_, buffer.data(), std::min(buffer.size(), n - got.size()));
        if (r <= 0)
            break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + r);
    }
    return got;
}

} // namespace lumbra
