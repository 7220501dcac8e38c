// Appended lines on Windows: a handle opened for appending only (FILE_APPEND_DATA: every
// write lands at the end, also beside other writers), shared for reading so that another
// program can follow the file while it grows; each line in one write, then flushed to
// the disk.
#include <string>

#include "link/WideText.h"
#include "platform/Win32Names.h"
#include "station/AppendFile.h"

namespace lumbra {

namespace {

class Win32AppendFile final : public AppendFile {
public:
    explicit Win32AppendFile(HANDLE file) : file_(file) {}
    ~Win32AppendFile() override { CloseHandle(file_); }
    Win32AppendFile(const Win32AppendFile&) = delete;
    Win32AppendFile& operator=(const Win32AppendFile&) = delete;

    bool empty() const override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(file_, &size) && size.QuadPart == 0;
    }

    bool appendLine(const std::string& line) override {
        const std::string whole = line + "\n";
        DWORD written = 0;
        const bool ok = WriteFile(file_, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
        FlushFileBuffers(file_);
        return ok && written == whole.size();
    }

private:
    HANDLE file_;
};

} // namespace

std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& error) {
    const HANDLE file =
        CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemMessage(GetLastError());
        return nullptr;
    }
    return std::make_unique<Win32AppendFile>(file);
}

} // namespace lumbra
