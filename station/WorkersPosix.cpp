// Workers on POSIX systems: fork and exec with pipes, poll on the pipes, a signalfd for
// the interrupts and the terminal's size changes, an eventfd for wake-ups, waitpid once
// both pipes of a worker are closed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "station/Workers.h"

// Handed to execve, so a worker runs with the station's own environment.
extern char** environ;

namespace lumbra {

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// The -1 left behind marks the pipe as closed: wait() stops polling it, reapClosed() looks for it,
// and a second call does nothing.
void closeFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

class PosixWorkers final : public Workers {
public:
    explicit PosixWorkers(WorkerWatch watch) : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        sigemptyset(&watched_);
        if (watch.interrupts)
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                sigaddset(&watched_, signal);
        if (watch.resizes)
            sigaddset(&watched_, SIGWINCH);
        // With nothing to watch the signal mask stays untouched, and signalFd_ stays -1, which
        // wait() and the destructor check.
        if (!watch.interrupts && !watch.resizes)
            return;
        // A signalfd receives only signals that are blocked; unblocked, SIGINT would take its
        // normal action and could end the station before wait() reads it.
        pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
        signalFd_ = signalfd(-1, &watched_, SFD_CLOEXEC | SFD_NONBLOCK);
    }

    ~PosixWorkers() override {
        // SIGKILL goes first because waitpid blocks until the worker has ended; the wait leaves no
        // zombie behind.
        for (auto& [id, child] : children_) {
            ::kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            closeFd(child.out);
            closeFd(child.err);
        }
        if (signalFd_ >= 0) {
            close(signalFd_);
            pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        }
        closeFd(wakeFd_);
    }

    PosixWorkers(const PosixWorkers&) = delete;
    PosixWorkers& operator=(const PosixWorkers&) = delete;

    std::optional<int> start(const std::vector<std::string>& argv, std::string& error) override {
        int outPipe[2];
        int errPipe[2];
        // Close-on-exec keeps these ends out of workers started later. A write end held by another
        // worker would keep this pipe from reaching its end, and its own worker would not be
        // reaped.
        if (pipe2(outPipe, O_CLOEXEC) != 0) {
            error = std::string("cannot create a pipe: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (pipe2(errPipe, O_CLOEXEC) != 0) {
            error = std::string("cannot create a pipe: ") + std::strerror(errno);
            close(outPipe[0]);
            close(outPipe[1]);
            return std::nullopt;
        }
        // Built before the fork, since allocating is not async-signal-safe in the child. The
        // pointers borrow argv's strings, and execve needs the closing null.
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0)
            execChild(args.data(), outPipe[1], errPipe[1], parent); // does not return
        // The station must drop its copies of the write ends, or read would not return 0 after the
        // worker has ended.
        close(outPipe[1]);
        close(errPipe[1]);
        if (pid < 0) {
            error = std::string("cannot start a worker: ") + std::strerror(errno);
            close(outPipe[0]);
            close(errPipe[0]);
            return std::nullopt;
        }
        const int id = nextId_++;
        children_[id] = Child{pid, outPipe[0], errPipe[0]};
        return id;
    }

    // The eventfd keeps its count until it is read, so a wake-up sent before wait() is not lost,
    // and several in a row merge into one.
    void wake() override { eventfd_write(wakeFd_, 1); }
    void interrupt(int id) override { signalChild(id, SIGINT); }
    void kill(int id) override { signalChild(id, SIGKILL); }

    long processId(int id) const override {
        const auto it = children_.find(id);
        return it == children_.end() ? -1 : it->second.pid;
    }

    WorkerWait wait(int timeoutMs, const std::vector<int>& extraFds) override {
        std::vector<pollfd> fds;
        // Runs parallel to the first firstOther entries of fds. One worker with both pipes open
        // takes entries 0 and 1, so firstOther is 2 and the signal and wake descriptors follow at
        // 2 and 3.
        std::vector<std::pair<int, bool>> owners; // worker id, stderr; -1: signal or extra fd
        for (const auto& [id, child] : children_)
            for (const bool isErr : {false, true})
                if (const int fd = isErr ? child.err : child.out; fd >= 0) {
                    fds.push_back({fd, POLLIN, 0});
                    owners.emplace_back(id, isErr);
                }
        const size_t firstOther = fds.size();
        if (signalFd_ >= 0)
            fds.push_back({signalFd_, POLLIN, 0});
        if (wakeFd_ >= 0)
            fds.push_back({wakeFd_, POLLIN, 0});
        for (const int fd : extraFds)
            fds.push_back({fd, POLLIN, 0});

        WorkerWait result;
        // A timeout, an interrupted poll and a failed one all return an empty result.
        if (poll(fds.data(), fds.size(), timeoutMs) <= 0)
            return result;
        // Any revents bit counts, not just POLLIN: a closed pipe may report only POLLHUP, and the
        // read must still happen to see its end.
        for (size_t k = 0; k < firstOther; ++k)
            if (fds[k].revents != 0)
                readFrom(owners[k].first, owners[k].second, result);
        for (size_t k = firstOther; k < fds.size(); ++k) {
            if (fds[k].revents == 0)
                continue;
            if (fds[k].fd == signalFd_)
                takeSignals(result);
            else if (fds[k].fd == wakeFd_)
                result.woken = takeWakeUps();
            else
                result.readyFds.push_back(fds[k].fd);
        }
        // Runs after the reads, so a worker whose last pipe closed in this round gets its ended
        // event behind its output.
        reapClosed(result);
        return result;
    }

private:
    // In the forked child: only async-signal-safe calls until exec.
    [[noreturn]] void execChild(char* const* args, int out, int err, pid_t parent) {
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
            _exit(127);
        // The interrupt cancels the worker's run cleanly when the station ends abruptly.
        prctl(PR_SET_PDEATHSIG, SIGINT);
        // If the station ended before prctl took effect, no death signal would come; a changed
        // parent id reveals that.
        if (getppid() != parent)
            _exit(127);
        // Ignored signals and the blocked mask both survive exec. Without this reset the worker
        // would inherit the mask set in the constructor, and an interrupt sent to it would stay
        // pending.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGXFSZ})
            sigaction(signal, &defaultAction, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Returns only on failure. The message then goes through the stderr pipe and reaches the
        // station as an err event, followed by exit status 127.
        execve(args[0], args, environ);
        static const char message[] = "cannot start the worker program\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(127);
    }

    // An id that is unknown or already reaped is ignored. An entry stays until waitpid has run, so
    // its pid cannot have passed to another process.
    void signalChild(int id, int signal) {
        if (const auto it = children_.find(id); it != children_.end())
            ::kill(it->second.pid, signal);
    }

    // One read of at most 8192 bytes per call; what remains keeps the pipe readable, so the next
    // poll returns at once. An interrupted or empty read leaves the pipe open; end of file or
    // another error closes it.
    void readFrom(int id, bool isErr, WorkerWait& result) {
        Child& child = children_[id];
        int& fd = isErr ? child.err : child.out;
        char buffer[8192];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            WorkerEvent event;
            event.id = id;
            event.kind = isErr ? WorkerEvent::Kind::err : WorkerEvent::Kind::out;
            event.data.assign(buffer, size_t(n));
            result.events.push_back(std::move(event));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            closeFd(fd);
    }

    void takeSignals(WorkerWait& result) {
        signalfd_siginfo info{};
        // Reads until the non-blocking descriptor is empty, so several pending signals merge into
        // the two flags.
        while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGWINCH)
                result.resized = true;
            else
                result.interrupted = true;
        }
    }

    bool takeWakeUps() {
        eventfd_t count = 0;
        // Reading resets the count to zero; otherwise the next poll would return at once again.
        return eventfd_read(wakeFd_, &count) == 0 && count > 0;
    }

    // A worker whose pipes are both closed has ended (or is about to): reap it.
    void reapClosed(WorkerWait& result) {
        for (auto it = children_.begin(); it != children_.end();) {
            Child& child = it->second;
            if (child.out >= 0 || child.err >= 0) {
                ++it;
                continue;
            }
            int status = 0;
            // Blocks until the process has really ended, which may be later than the closing of
            // its pipes; a signal during the wait only repeats it.
            while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
            WorkerEvent ended;
            ended.id = it->first;
            ended.kind = WorkerEvent::Kind::ended;
            if (WIFSIGNALED(status)) {
                // A worker ended by SIGKILL, signal 9, reports exit status 137.
                ended.signal = WTERMSIG(status);
                ended.exitStatus = 128 + ended.signal;
                ended.signalName = strsignal(ended.signal);
            } else {
                ended.exitStatus = WEXITSTATUS(status);
            }
            result.events.push_back(ended);
            it = children_.erase(it);
        }
    }

    sigset_t watched_{};
    sigset_t previousMask_{};
    int signalFd_ = -1;
    int wakeFd_ = -1;
    int nextId_ = 1;
    std::map<int, Child> children_;
};

} // namespace

std::unique_ptr<Workers> startWorkers(WorkerWatch watch) {
    return std::make_unique<PosixWorkers>(watch);
}

std::string thisProgram(const char* argv0) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminating null, so the length comes from n.
    return n > 0 ? std::string(path, size_t(n)) : std::string(argv0);
}

} // namespace lumbra
