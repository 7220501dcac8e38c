#include "ui/PortSourceWin32.h"

namespace {

// Value names are at most 16383 characters long.
constexpr DWORD cMaxValueName = 16384;

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The text of a value; nothing when it is not text (REG_SZ) or cannot be read.
std::optional<std::wstring> textValue(HKEY key, const std::wstring& name) {
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

} // namespace

std::vector<SerialPortEntry> RegistryPortSource::ports() {
    std::vector<SerialPortEntry> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return entries;
    std::wstring name(cMaxValueName, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD length = cMaxValueName;
        if (RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::wstring valueName = name.substr(0, length);
        if (const auto port = textValue(key, valueName))
            entries.push_back({utf8(valueName), utf8(*port)});
    }
    RegCloseKey(key);
    return entries;
}

PortSource& defaultPortSource() {
    static RegistryPortSource deviceMap;
    return deviceMap;
}

// The registry's serial-port map tells no USB device: a port's converter stays unknown here.
std::optional<UsbIdentity> usbIdentity(const std::string& /*portName*/) {
    return std::nullopt;
}
