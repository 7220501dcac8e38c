// A volatile registry key of its own for one test, by default under the user's
// Software\LumbraTests, removed with everything in it afterwards. Volatile keys are never
// written to disk, also when a test dies half-way.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Win32Names.h"

namespace lumbra {

class ScratchKey {
public:
    explicit ScratchKey(const std::wstring& name, HKEY root = HKEY_CURRENT_USER,
                        const std::wstring& parent = L"Software\\LumbraTests")
        : root_(root), path_(parent + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId())) {
        if (RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create a scratch registry key");
    }
    ~ScratchKey() {
        RegCloseKey(key_);
        RegDeleteTreeW(root_, path_.c_str());
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    HKEY root() const { return root_; }
    const std::wstring& path() const { return path_; }

    void setText(const std::wstring& name, const std::wstring& text) const {
        set(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    void setDword(const std::wstring& name, uint32_t value) const { set(name, REG_DWORD, &value, sizeof value); }
    void setQword(const std::wstring& name, uint64_t value) const { set(name, REG_QWORD, &value, sizeof value); }

private:
    void set(const std::wstring& name, DWORD type, const void* data, size_t size) const {
        if (RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)) !=
            ERROR_SUCCESS)
            throw std::runtime_error("cannot set a registry value");
    }

    HKEY root_;
    std::wstring path_;
    HKEY key_ = nullptr;
};

} // namespace lumbra
