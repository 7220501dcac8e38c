#include "operator/PortSourceWin32.h"

#include <initguid.h>
// initguid.h first: devguid.h then defines the device class GUIDs here.
#include <devguid.h>
#include <setupapi.h>

#include <map>

#include "link/WideText.h"
#include "operator/LatencyTimer.h"
#include "operator/PortDescription.h"

namespace lumbra {

namespace {

// Value names are at most 16383 characters long.
constexpr DWORD cMaxValueName = 16384;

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

// A number value (REG_DWORD); nothing when it is none or cannot be read.
std::optional<uint32_t> numberValue(HKEY key, const std::wstring& name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The names of a key's subkeys; none when it cannot be opened for reading.
std::vector<std::wstring> subkeyNames(HKEY root, const std::wstring& path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS)
        return names;
    std::wstring name(256, L'\0'); // key names are at most 255 characters long
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(name.substr(0, length));
    }
    RegCloseKey(key);
    return names;
}

// The port name and latency timer of one device instance's "Device Parameters".
std::optional<ConverterParameters> converterParameters(HKEY root, const std::wstring& instance) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, (instance + L"\\Device Parameters").c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const auto port = textValue(key, L"PortName");
    ConverterParameters parameters{port ? narrow(*port) : std::string(), numberValue(key, L"LatencyTimer")};
    RegCloseKey(key);
    return parameters;
}

// Every device instance's parameters under the bus key (device id, then instance).
std::vector<ConverterParameters> busConverters(HKEY root, const std::wstring& bus) {
    std::vector<ConverterParameters> converters;
    for (const std::wstring& device : subkeyNames(root, bus))
        for (const std::wstring& instance : subkeyNames(root, bus + L"\\" + device))
            if (auto parameters = converterParameters(root, bus + L"\\" + device + L"\\" + instance))
                converters.push_back(std::move(*parameters));
    return converters;
}

// A device property as text; a list of texts (REG_MULTI_SZ) gives its entries.
std::vector<std::string> deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0 || (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(text.data()), size,
                                           nullptr))
        return {};
    std::vector<std::string> texts;
    for (const wchar_t* entry = text.c_str(); *entry != L'\0'; entry += wcslen(entry) + 1)
        texts.push_back(narrow(entry));
    return texts;
}

std::string firstText(const std::vector<std::string>& texts) {
    return texts.empty() ? std::string() : texts.front();
}

std::string instanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
    DWORD size = 0;
    SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &size);
    std::wstring id(size + 1, L'\0');
    if (!SetupDiGetDeviceInstanceIdW(set, &device, id.data(), static_cast<DWORD>(id.size()), nullptr))
        return {};
    return narrow(id.c_str());
}

// The COM name the device's driver gave it ("PortName" of its device key).
std::string portNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    const auto name = textValue(key, L"PortName");
    RegCloseKey(key);
    return name ? narrow(*name) : std::string();
}

// The device manager's properties of the present ports, by COM name.
std::map<std::string, PortDeviceProperties> portDevices() {
    std::map<std::string, PortDeviceProperties> devices;
    const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return devices;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index)
        if (const std::string port = portNameOf(set, device); !port.empty())
            devices[port] = {firstText(deviceProperty(set, device, SPDRP_FRIENDLYNAME)),
                             firstText(deviceProperty(set, device, SPDRP_DEVICEDESC)),
                             deviceProperty(set, device, SPDRP_HARDWAREID), instanceId(set, device),
                             firstText(deviceProperty(set, device, SPDRP_SERVICE))};
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

} // namespace

std::vector<SerialPortEntry> RegistryPortSource::ports() {
    std::vector<SerialPortEntry> entries = mappedPorts();
    if (!described_)
        return entries;
    const auto devices = portDevices();
    for (SerialPortEntry& entry : entries)
        if (const auto device = devices.find(entry.portName); device != devices.end())
            describePort(entry, device->second);
    return entries;
}

std::optional<int> RegistryPortSource::latencyTimer(const std::string& portName) {
    return latencyTimerOf(busConverters(root_, converterKey_), portName);
}

std::vector<SerialPortEntry> RegistryPortSource::mappedPorts() {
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
            entries.push_back({narrow(valueName), narrow(*port)});
    }
    RegCloseKey(key);
    return entries;
}

// A port is a DOS device (COM3); the device path's prefix (\\.\COM10) is no part of its name.
bool portPresent(const std::string& portName) {
    constexpr std::string_view devicePrefix = "\\\\.\\";
    const std::string name = portName.rfind(devicePrefix, 0) == 0 ? portName.substr(devicePrefix.size()) : portName;
    wchar_t target[1024] = {};
    return !name.empty() && QueryDosDeviceW(widen(name).c_str(), target, 1024) != 0;
}

PortSource& defaultPortSource() {
    static RegistryPortSource deviceMap;
    return deviceMap;
}

std::optional<UsbIdentity> usbIdentity(const std::string& portName) {
    const auto devices = portDevices();
    const auto device = devices.find(portName);
    if (device == devices.end())
        return std::nullopt;
    SerialPortEntry entry{"", portName};
    describePort(entry, device->second);
    if (entry.vendorId.empty())
        return std::nullopt;
    return UsbIdentity{entry.serialNumber, entry.vendorId, entry.productId};
}

} // namespace lumbra
