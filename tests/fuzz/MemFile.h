// An anonymous in-memory file with a path that any open() accepts, so that a fuzz target
// can hand its input to code that reads files without touching the disk.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "tests/fuzz/FuzzCheck.h"

namespace lumbra {

class MemFile {
public:
    explicit MemFile(const std::string& content) : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
        FUZZ_CHECK(fd_ >= 0);
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t put = ::write(fd_, content.data() + done, content.size() - done);
            FUZZ_CHECK(put > 0);
            done += static_cast<size_t>(put);
        }
    }
    ~MemFile() { ::close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

} // namespace lumbra
