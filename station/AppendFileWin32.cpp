// Appended lines on Windows: every write lands at the end (the end-of-file offset, also
// beside other writers); the handle is shared for reading, writing and deleting, so that
// another program can follow, copy, remove or rename the file while it grows. Each line in
// one write, then flushed to the disk; a write that failed part way is cut back.
#include <string>

#include "link/WideText.h"
#include "platform/Win32Names.h"
#include "station/AppendFile.h"

namespace lumbra {

namespace {

constexpr DWORD cShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

class Win32AppendFile final : public AppendFile {
public:
    Win32AppendFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
    ~Win32AppendFile() override { CloseHandle(file_); }
    Win32AppendFile(const Win32AppendFile&) = delete;
    Win32AppendFile& operator=(const Win32AppendFile&) = delete;

    bool empty() const override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(file_, &size) && size.QuadPart == 0;
    }

    // A file deleted while held stays until its last handle goes, but is no longer the path's.
    bool atPath() const override {
        FILE_STANDARD_INFO standard{};
        if (GetFileInformationByHandleEx(file_, FileStandardInfo, &standard, sizeof standard) && standard.DeletePending)
            return false;
        const HANDLE named = CreateFileW(widen(path_).c_str(), FILE_READ_ATTRIBUTES, cShareAll, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (named == INVALID_HANDLE_VALUE)
            return false;
        const bool same = sameFile(file_, named);
        CloseHandle(named);
        return same;
    }

    bool appendLine(const std::string& line, std::string& error) override {
        LARGE_INTEGER before{};
        if (!GetFileSizeEx(file_, &before)) {
            error = systemMessage(GetLastError());
            return false;
        }
        size_t done = 0;
        const DWORD failure = writeAll(line + "\n", done);
        if (failure == ERROR_SUCCESS)
            return true;
        // Nothing of a line that is not whole stays: the next one starts on a line of its own.
        // A write that wrote nothing leaves nothing to cut (nor lines others appended since).
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile = before;
        if (done > 0 && SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end))
            FlushFileBuffers(file_);
        error = systemMessage(failure);
        return false;
    }

private:
    // Writes text at the end and flushes it to the disk; ERROR_SUCCESS, or what failed, with
    // done the bytes written.
    DWORD writeAll(const std::string& text, size_t& done) {
        while (done < text.size()) {
            OVERLAPPED atEnd{};
            atEnd.Offset = 0xFFFFFFFF;
            atEnd.OffsetHigh = 0xFFFFFFFF;
            DWORD written = 0;
            if (!WriteFile(file_, text.data() + done, static_cast<DWORD>(text.size() - done), &written, &atEnd))
                return GetLastError();
            if (written == 0)
                return ERROR_DISK_FULL;
            done += written;
        }
        return FlushFileBuffers(file_) ? ERROR_SUCCESS : GetLastError();
    }

    HANDLE file_;
    std::string path_;
};

} // namespace

// FILE_WRITE_DATA beside FILE_APPEND_DATA: a line that failed part way is cut back.
std::unique_ptr<AppendFile> openAppendFile(const std::string& path, std::string& error) {
    const HANDLE file = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                                    cShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemMessage(GetLastError());
        return nullptr;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = cNotARegularFile;
        return nullptr;
    }
    return std::make_unique<Win32AppendFile>(file, path);
}

} // namespace lumbra
