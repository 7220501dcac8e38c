#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "station/AppendFile.h"

namespace lumbra {

namespace {

class PosixAppendFile final : public AppendFile {
public:
    explicit PosixAppendFile(int fd) : fd_(fd) {}
    ~PosixAppendFile() override { close(fd_); }
    PosixAppendFile(const PosixAppendFile&) = delete;
    PosixAppendFile& operator=(const PosixAppendFile&) = delete;

    bool empty() const override {
        struct stat st {};
        return fstat(fd_, &st) == 0 && st.st_size == 0;
    }

    bool appendLine(const std::string& line) override {
        const std::string whole = line + "\n";
        ssize_t written = -1;
        do
            written = write(fd_, whole.data(), whole.size());
        while (written < 0 && errno == EINTR);
        fdatasync(fd_);
        return written == static_cast<ssize_t>(whole.size());
    }

private:
    int fd_;
};

} // namespace

std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PosixAppendFile>(fd);
}

} // namespace lumbra
