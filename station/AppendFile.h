// A file that whole lines are appended to: each line in one write to a descriptor opened
// for appending, then flushed to the disk, so that a crash of the program never leaves a
// torn or lost line, and lines of other writers never land inside one. A write that fails
// part way (a full disk) is undone, so the file holds whole lines only.
#pragma once
#include <memory>
#include <string>

namespace lumbra {

class AppendFile {
public:
    virtual ~AppendFile() = default;
    // True when the file holds nothing yet.
    virtual bool empty() const = 0;
    // True while the path it was opened by still names it: false once the file was removed,
    // renamed or replaced.
    virtual bool atPath() const = 0;
    // Appends line and a line end, whole or not at all: a write that failed or stopped short
    // is cut back to the size before it. False, with error set to the system's reason, when
    // the line is not in the file.
    virtual bool appendLine(const std::string& line, std::string& error) = 0;
};

// Opens (creates) path for appending (defined in the platform's file); nothing, with error
// set to the reason, when it cannot or when path names no regular file (a pipe, a device).
// A FIFO is refused without waiting for a reader.
std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& error);

// The reason given for a path that names no regular file.
constexpr const char* cNotARegularFile = "it is not a regular file";

} // namespace lumbra
