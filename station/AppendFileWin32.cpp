// Appended lines on Windows: a handle opened for appending only, each line in one write,
// then flushed to the disk.
#include <string>

#include "platform/Win32Names.h"
#include "station/AppendFile.h"

namespace lumbra {

namespace {

std::wstring widened(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string systemMessage(DWORD code) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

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
        CreateFileW(widened(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemMessage(GetLastError());
        return nullptr;
    }
    return std::make_unique<Win32AppendFile>(file);
}

} // namespace lumbra
