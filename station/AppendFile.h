// A file that whole lines are appended to: each line in one write to a descriptor opened
// for appending, then flushed to the disk, so that a crash of the program never leaves a
// torn or lost line, and lines of other writers never land inside one.
#pragma once
#include <memory>
#include <string>

namespace lumbra {

class AppendFile {
public:
    virtual ~AppendFile() = default;
    // True when the file holds nothing yet.
    virtual bool empty() const = 0;
    // Appends line and a line end; false when the write failed.
    virtual bool appendLine(const std::string& line) = 0;
};

// Opens (creates) path for appending (defined in the platform's file); nothing, with error
// set to the reason, when it cannot.
std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& error);

} // namespace lumbra
