#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "station/AppendFile.h"

namespace lumbra {

namespace {

class PosixAppendFile final : public AppendFile {
public:
    PosixAppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixAppendFile() override { close(fd_); }
    PosixAppendFile(const PosixAppendFile&) = delete;
    PosixAppendFile& operator=(const PosixAppendFile&) = delete;

    bool empty() const override {
        struct stat st {};
        return fstat(fd_, &st) == 0 && st.st_size == 0;
    }

    bool atPath() const override {
        struct stat own {};
        struct stat named {};
        return fstat(fd_, &own) == 0 && stat(path_.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
               own.st_ino == named.st_ino;
    }

    bool appendLine(const std::string& line, std::string& error) override {
        size_t done = 0;
        const int failure = writeAll(line + "\n", done);
        if (failure == 0)
            return true;
        // Nothing of a line that is not whole stays: the next one starts on a line of its own.
        // Only this line's bytes are cut, from where the appending left the offset, so lines
        // others appended before it stay.
        const off_t end = lseek(fd_, 0, SEEK_CUR);
        if (done > 0 && end >= off_t(done) && ftruncate(fd_, end - off_t(done)) == 0)
            fdatasync(fd_);
        error = std::strerror(failure);
        return false;
    }

private:
    // Writes text at the end and flushes it to the disk; 0, or the errno of what failed, with
    // done the bytes written.
    int writeAll(const std::string& text, size_t& done) {
        while (done < text.size()) {
            const ssize_t written = write(fd_, text.data() + done, text.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : ENOSPC;
            done += size_t(written);
        }
        return fdatasync(fd_) == 0 ? 0 : errno;
    }

    int fd_;
    std::string path_;
};

// The descriptor of a regular file, opened without blocking (a FIFO without a reader would
// block the open), then blocking again; -1 with error set.
int openRegular(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        // A FIFO without a reader refuses a non-blocking open for writing.
        error = errno == ENXIO ? cNotARegularFile : std::strerror(errno);
        return -1;
    }
    struct stat st {};
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        error = stated ? cNotARegularFile : std::strerror(errno);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

} // namespace

std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& error) {
    // A file size limit (ulimit -f) fails the write that reaches it (EFBIG), which is undone
    // and reported, instead of ending the program in the middle of a line.
    signal(SIGXFSZ, SIG_IGN);
    const int fd = openRegular(path, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<PosixAppendFile>(fd, path);
}

} // namespace lumbra
