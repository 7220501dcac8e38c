// The POSIX serial port on real pseudo-terminals and file-system objects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/uExceptions1V0.h"
#include "link/SerialPortPosix.h"
#include "tests/support/LinkProbe.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScriptedSerialPort.h"

namespace lumbra {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

size_t openDescriptorCount() {
    // Listing the directory needs a descriptor of its own, which appears in the count. It does so
    // every time, so two counts can be compared but one alone is too high by one.
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The device's exclusive-use flag, seen through another descriptor of the same terminal.
int exclusiveFlag(int fd) {
    // Stays -1 when the query fails, which matches neither the 0 nor the 1 that the tests expect.
    int flag = -1;
    ioctl(fd, TIOCGEXCL, &flag);
    return flag;
}

std::chrono::milliseconds since(SteadyClock::time_point start) {
    // The cast drops fractions, so 199.9 ms counts as 199 and a lower bound of 200 ms is not met
    // by rounding.
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

// A scratch directory holding a regular file and a FIFO.
class ScratchDir {
public:
    ScratchDir() {
        std::string templ = (fs::temp_directory_path() / "lumbra-port-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer, and templ can be used as the path afterwards.
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = templ;
        // The temporary stream closes at the end of this statement, so the scratch directory holds
        // no descriptor that would disturb the counts.
        std::ofstream(dir_ / "plain") << "not a port";
        mkfifo((dir_ / "fifo").c_str(), 0600);
    }
    ~ScratchDir() { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::string dir() const { return dir_.string(); }

private:
    fs::path dir_;
};

// A bare name is placed under /dev/, while a name containing a slash is taken as it is: "by-id/x"
// stays relative.
TEST(PosixPort, DevicePathFromName) {
    EXPECT_EQ(serialDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(serialDevicePath("ttyS12"), "/dev/ttyS12");
    EXPECT_EQ(serialDevicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(serialDevicePath("by-id/x"), "by-id/x");
}

TEST(PosixPort, WhatIsNoTerminalIsRefusedWithoutHangingOrLeakingAndSaysWhy) {
    ScratchDir scratch;
    PtyPair pty;
    PosixSerialPort port;
    using K = PortErrorKind;
    struct Refused {
        std::string name;
        int32_t baud;
        PortErrorKind kind;
        const char* call;
    };
    // The failing call tells how far an open got. A directory is refused by open itself, yet is
    // reported as not serial, just like a plain file, a FIFO or /dev/null, which do open and then
    // fail isatty. The FIFO also checks that opening does not wait for a peer.
    const Refused refused[] = {
        {"", 9600, K::notFound, "open"},
        {"ttyNoSuchPort42", 9600, K::notFound, "open"},
        {"/nonexistent/ttyUSB0", 9600, K::notFound, "open"},
        {scratch.path("plain"), 9600, K::notSerial, "isatty"},
        {scratch.dir(), 9600, K::notSerial, "open"},
        {scratch.path("fifo"), 9600, K::notSerial, "isatty"},
        {"/dev/null", 9600, K::notSerial, "isatty"},
        {pty.slavePath(), 12345, K::other, "cfsetspeed"}, // no such line speed
    };
    // Taken after the terminal pair exists, so its descriptors are in both counts and a difference
    // can come only from the refused opens.
    const size_t before = openDescriptorCount();
    const auto start = SteadyClock::now();
    for (const Refused& r : refused) {
        EXPECT_EQ(port.open(r.name, r.baud), INVALID_HANDLE_VALUE) << "'" << r.name << "'";
        const PortError error = port.lastError();
        EXPECT_EQ(error.kind, r.kind) << "'" << r.name << "': " << portErrorReason(error);
        EXPECT_EQ(error.call, r.call) << "'" << r.name << "'";
        EXPECT_FALSE(error.osText.empty()) << "'" << r.name << "'";
    }
    EXPECT_LT(since(start), 2s);
    EXPECT_EQ(openDescriptorCount(), before);
    // The row with the odd line speed got as far as a real terminal, so this shows that its
    // exclusive flag was not left set.
    EXPECT_EQ(exclusiveFlag(pty.slave()), 0);

    const PortHandle h = port.open(pty.slavePath(), 9600);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(port.lastError().kind, PortErrorKind::none) << "a successful open forgets the last failure";
    port.close(h);
}

TEST(PosixPort, OpenIsExclusiveUntilClosed) {
    PtyPair pty;
    PosixSerialPort port;
    const PortHandle h = port.open(pty.slavePath(), 9600);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(exclusiveFlag(pty.slave()), 1);
    // The same object is refused a second handle too, not just another one.
    EXPECT_EQ(port.open(pty.slavePath(), 9600), INVALID_HANDLE_VALUE);
    PosixSerialPort other;
    EXPECT_EQ(other.open(pty.slavePath(), 9600), INVALID_HANDLE_VALUE);
    EXPECT_EQ(other.lastError().kind, PortErrorKind::busy) << portErrorReason(other.lastError());

    EXPECT_TRUE(port.close(h));
    // The flag belongs to the terminal, not to the descriptor that set it. The pair keeps the
    // slave open here, so closing the port's descriptor alone would not clear it; close has to do
    // so itself.
    EXPECT_EQ(exclusiveFlag(pty.slave()), 0) << "left exclusive: only root could reopen";
    const PortHandle again = other.open(pty.slavePath(), 9600);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    other.close(again);
}

TEST(PosixPort, RawEightBitLineWhateverTheSettingsBefore) {
    PtyPair pty;
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.slave(), &cooked), 0);
    // Each setting would disturb a binary line if opening left it on. ISTRIP turns 0xFF into 0x7F,
    // ICRNL turns 0x0D into 0x0A, and IXON swallows 0x11 and 0x13 as flow control.
    cooked.c_iflag |= IXON | IXOFF | ICRNL | ISTRIP | INPCK;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO;
    // Parity and a second stop bit would change the framing on the wire, so opening has to clear
    // them.
    cooked.c_cflag |= PARENB | CSTOPB;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &cooked), 0);

    PosixSerialPort port;
    const PortHandle h = port.open(pty.slavePath(), 9600);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    termios now{};
    ASSERT_EQ(tcgetattr(pty.slave(), &now), 0);
    EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(now.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(now.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(now.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B9600));

    // Values that a cooked terminal would change, swallow or act on, together with zero and a byte
    // with its top bit set.
    const Bytes bytes{0x00, 0x11, 0x13, 0x20, 0x0D, 0x0A, 0x7F, 0xFF};
    pty.writeMaster(bytes);
    Bytes in(bytes.size());
    size_t got = 0;
    ASSERT_TRUE(port.read(h, in.data(), in.size(), got));
    EXPECT_EQ(in, bytes);
    // With ECHO still on, the bytes just received would come back to the master; waiting 50 ms
    // gives them time to appear.
    EXPECT_TRUE(pty.readMaster(1, 50ms).empty()) << "nothing echoed";

    size_t written = 0;
    ASSERT_TRUE(port.write(h, bytes.data(), bytes.size(), written));
    EXPECT_EQ(written, bytes.size());
    // With output processing left on, 0x0A would arrive as 0x0D 0x0A and the lengths would differ.
    EXPECT_EQ(pty.readMaster(bytes.size(), 1s), bytes);
    port.close(h);
}

TEST(PosixPort, ReadWaitsCountPlus200MsForMissingBytes) {
    // Eight bytes are asked for, so the time-out is 8 + 200 = 208 ms. The cases are silence, three
    // bytes at once and three bytes after 50 ms.
    const std::pair<size_t, std::chrono::milliseconds> arriving[] = {{0, 0ms}, {3, 0ms}, {3, 50ms}};
    for (const auto& [count, delay] : arriving) {
        PtyPair pty;
        PosixSerialPort port;
        const PortHandle h = port.open(pty.slavePath(), 9600);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // The init captures make copies under the same names, because structured bindings cannot
        // be captured plainly before C++20.
        std::thread peer([&pty, count = count, delay = delay] {
            std::this_thread::sleep_for(delay);
            pty.writeMaster(Bytes(count, 0x5A));
        });
        uint8_t in[8] = {};
        // Starts at a wrong value so that the silent case proves the count is set to 0.
        size_t got = 99;
        const auto start = SteadyClock::now();
        // A time-out is no failure: the read returns true and the count tells how much came.
        EXPECT_TRUE(port.read(h, in, 8, got));
        const auto took = since(start);
        peer.join();
        EXPECT_EQ(got, count);
        // The bound lies a little below the 208 ms time-out; the upper one is wide to allow for a
        // loaded machine.
        EXPECT_GE(took, 200ms) << count << " bytes";
        EXPECT_LT(took, 700ms) << count << " bytes";
        port.close(h);
    }
}

// A record line's read-back (139 characters) that arrives whole 300 ms after the request is
// read in full: its read time-out is 139 + 200 ms. With nothing arriving the read returns
// empty after no less than that time-out. The peer's 300 ms count from a time taken before
// the read begins, so the answer never comes sooner than that after the read's start. Under
// load the peer may wake late, even past the read's time-out: the full read is expected when
// its answer went out well before that time-out could end, and a short read only after the
// whole time-out.
TEST(PosixPort, ReadOfARecordAnswerWaitsItsWholeTimeOut) {
    constexpr auto cTimeOut = 339ms;
    // Leaves 19 ms between the latest write that counts as timely and the 339 ms time-out.
    constexpr auto cOnTime = 320ms; // written by then: in the port's queue before its time-out ends
    const std::chrono::milliseconds arrivals[] = {300ms, -1ms}; // negative: nothing arrives
    for (const auto arrivesAfter : arrivals) {
        SCOPED_TRACE(arrivesAfter.count());
        PtyPair pty;
        PosixSerialPort port;
        const PortHandle h = port.open(pty.slavePath(), 9600);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // Taken before the thread starts and shared with it, so both sides measure from one
        // moment.
        const auto start = SteadyClock::now();
        auto writtenAt = SteadyClock::time_point::max();
        std::thread peer([&pty, &writtenAt, start, arrivesAfter] {
            if (arrivesAfter < 0ms)
                return;
            std::this_thread::sleep_until(start + arrivesAfter);
            pty.writeMaster(Bytes(139, ':'));
            writtenAt = SteadyClock::now();
        });
        uint8_t in[139] = {};
        size_t got = 0;
        EXPECT_TRUE(port.read(h, in, sizeof in, got));
        const auto took = since(start);
        // writtenAt is set by the peer without a lock. Joining first makes its value visible here
        // and avoids a data race.
        peer.join();
        if (arrivesAfter < 0ms || got < sizeof in)
            EXPECT_GE(took, cTimeOut) << "a short read before the whole time-out";
        else
            EXPECT_GE(took, arrivesAfter);
        // The silent case is tested first, as writtenAt then still holds its starting value and
        // says nothing about an answer.
        if (arrivesAfter < 0ms)
            EXPECT_EQ(got, 0u);
        else if (writtenAt - start <= cOnTime)
            EXPECT_EQ(got, sizeof in) << "answered in time";
        EXPECT_LT(took, 1500ms);
        port.close(h);
    }
}

TEST(PosixPort, ReadOfEverythingReturnsAtOnce) {
    PtyPair pty;
    PosixSerialPort port;
    const PortHandle h = port.open(pty.slavePath(), 9600);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    pty.writeMaster(Bytes(8, 0x33));
    uint8_t in[8] = {};
    size_t got = 0;
    const auto start = SteadyClock::now();
    EXPECT_TRUE(port.read(h, in, 8, got));
    EXPECT_EQ(got, 8u);
    // The limit is below the 208 ms time-out, so passing shows that the read ends when its count
    // is reached and does not wait out the time.
    EXPECT_LT(since(start), 150ms);
    port.close(h);
}

TEST(PosixPort, WriteToAStuckLineEndsShortWithinItsBound) {
    PtyPair pty; // nobody reads the master: the queue fills up
    PosixSerialPort port;
    const PortHandle h = port.open(pty.slavePath(), 9600);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const Bytes chunk(256, 0x41);
    // Starts at the full size so that the loop is entered. It goes on while whole chunks are
    // accepted and ends at the first short write; 10000 rounds bound it at 2,560,000 bytes.
    size_t written = chunk.size();
    bool ok = true;
    // Only the last call meets the full queue, so its duration is the one that counts.
    auto lastCall = 0ms;
    for (int i = 0; i < 10000 && ok && written == chunk.size(); ++i) {
        const auto start = SteadyClock::now();
        ok = port.write(h, chunk.data(), chunk.size(), written);
        lastCall = since(start);
    }
    EXPECT_TRUE(ok) << "a full queue is a short write, not a failure";
    EXPECT_LT(written, chunk.size());
    EXPECT_LT(lastCall, 2s);
    port.close(h);
}

TEST(PosixPort, HangUpOfThePeerFailsTheRead) {
    PtyPair pty;
    PosixSerialPort port;
    const PortHandle h = port.open(pty.slavePath(), 9600);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Closing the master while the read is waiting must end it with false; true with a count of 0
    // would look like a silent line.
    std::thread peer([&pty] {
        std::this_thread::sleep_for(50ms);
        pty.closeMaster();
    });
    uint8_t in[8] = {};
    size_t got = 0;
    EXPECT_FALSE(port.read(h, in, 8, got));
    peer.join();
    EXPECT_FALSE(port.clearError(h)) << "the device is gone";
    // The handle must still be released after the device has gone, so close succeeds although
    // clearError fails.
    EXPECT_TRUE(port.close(h));
}

TEST(PosixPort, HangUpDuringAnExchangeIsAPortErrorNotARetryLoop) {
    PtyPair pty;
    PosixSerialPort port;
    // Only the port is replaced and no virtual clock is installed, so pauses between attempts
    // would take real time.
    UseSerialPort use(port);
    LinkProbe link(0, tCMD0, pty.slavePath());
    ASSERT_TRUE(link.openLink());
    std::thread peer([&pty] {
        std::this_thread::sleep_for(50ms);
        pty.closeMaster();
    });
    const auto start = SteadyClock::now();
    try {
        link.sendCommand(true, 1);
        ADD_FAILURE() << "no EKest raised";
    } catch (const EKest& e) {
        EXPECT_EQ(e.iException, cEX_PORT_IO);
        EXPECT_STREQ(e.what(), "ReadFile");
    }
    // A retry loop would need five reads of 8 + 200 ms and four pauses of 100 ms, 1440 ms in all.
    // Staying under one second rules it out.
    EXPECT_LT(since(start), 1s) << "five attempts would take about 1.5 s";
    peer.join();
    link.closePort();
}

// A stale handle must fail loudly, never look like a silent line.
TEST(PosixPort, ACallOnAClosedHandleFails) {
    PtyPair pty;
    PosixSerialPort port;
    const PortHandle h = port.open(pty.slavePath(), 9600);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(port.close(h));
    // Covers a handle that was valid once and one that never was; the five calls must refuse both.
    for (const PortHandle stale : {h, INVALID_HANDLE_VALUE}) {
        uint8_t buffer[8] = {};
        size_t count = 0;
        EXPECT_FALSE(port.read(stale, buffer, 8, count));
        EXPECT_FALSE(port.write(stale, buffer, 8, count));
        EXPECT_FALSE(port.clearError(stale));
        EXPECT_FALSE(port.purge(stale));
        EXPECT_FALSE(port.close(stale));
    }
}

// Makes one step of opening fail with a chosen error.
class FailingControl : public TtyControl {
public:
    enum class Step { flock, ioctl, tcsetattr };
    // The request matters only for Step::ioctl, where it picks the one control call to fail. The
    // other steps ignore it, and their cases pass 0.
    FailingControl(Step step, unsigned long request, int error) : step_(step), request_(request), error_(error) {}

    int ioctl(int fd, unsigned long request, void* arg) override {
        return step_ == Step::ioctl && request == request_ ? fail() : TtyControl::ioctl(fd, request, arg);
    }
    int flock(int fd, int operation) override {
        // Only taking the lock fails. An unlock during clean-up still reaches the real call, so
        // the test does not itself cause a lock to remain.
        return step_ == Step::flock && (operation & LOCK_EX) ? fail() : TtyControl::flock(fd, operation);
    }
    int tcsetattr(int fd, const termios& settings) override {
        return step_ == Step::tcsetattr ? fail() : TtyControl::tcsetattr(fd, settings);
    }

private:
    int fail() const {
        // Imitates a failed system call, -1 with errno set, from which the port derives the kind
        // of its error.
        errno = error_;
        return -1;
    }
    Step step_;
    unsigned long request_;
    int error_;
};

TEST(PosixPort, AFailedStepLeavesNothingOpenOrLocked) {
    using Step = FailingControl::Step;
    struct Case {
        const char* what;
        Step step;
        unsigned long request;
        int error;
        bool opens;
        PortErrorKind kind;
        const char* call;
    };
    using K = PortErrorKind;
    // The rows show which failures end the open. ENOTTY and EINVAL from the RTS and DTR requests
    // mean a device without modem lines, so opening goes on and reports no error; EIO or EPERM
    // from the same requests ends it.
    const Case cases[] = {
        {"lock held elsewhere", Step::flock, 0, EWOULDBLOCK, false, K::busy, "flock"},
        {"exclusive use refused", Step::ioctl, TIOCEXCL, EBUSY, false, K::busy, "ioctl(TIOCEXCL)"},
        {"line settings refused", Step::tcsetattr, 0, EIO, false, K::io, "tcsetattr"},
        {"RTS refused", Step::ioctl, TIOCMBIC, EIO, false, K::io, "ioctl(TIOCMBIC)"},
        {"DTR refused", Step::ioctl, TIOCMBIS, EPERM, false, K::accessDenied, "ioctl(TIOCMBIS)"},
        {"no modem lines (ENOTTY)", Step::ioctl, TIOCMBIS, ENOTTY, true, K::none, ""},
        {"no modem lines (EINVAL)", Step::ioctl, TIOCMBIC, EINVAL, true, K::none, ""},
    };
    for (const auto& c : cases) {
        PtyPair pty;
        // Declared before the port that uses it, so it is still alive when the port is destroyed.
        FailingControl control(c.step, c.request, c.error);
        PosixSerialPort failing(control);
        const size_t before = openDescriptorCount();
        const PortHandle h = failing.open(pty.slavePath(), 9600);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.what;
        EXPECT_EQ(failing.lastError().kind, c.kind) << c.what;
        EXPECT_EQ(failing.lastError().call, c.call) << c.what;
        if (h != INVALID_HANDLE_VALUE) {
            failing.close(h);
            // The checks below are for refused opens; a case that opens is finished once it has
            // been closed.
            continue;
        }
        EXPECT_EQ(openDescriptorCount(), before) << c.what;
        EXPECT_EQ(exclusiveFlag(pty.slave()), 0) << c.what;
        PosixSerialPort plain;
        // An open through the real calls is the final proof that neither the lock nor the
        // exclusive flag remained, since either would refuse it as busy.
        const PortHandle again = plain.open(pty.slavePath(), 9600);
        EXPECT_NE(again, INVALID_HANDLE_VALUE) << c.what << ": the port can be opened again";
        plain.close(again);
    }
}

} // namespace

} // namespace lumbra
