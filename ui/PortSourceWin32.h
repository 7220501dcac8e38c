// The port source on Windows: the serial device map of the registry.
#pragma once
#include <string>

#include "platform/Win32Names.h"
#include "ui/uPortList.h"

// The map the system keeps of the present serial ports (under HKEY_LOCAL_MACHINE).
inline constexpr wchar_t cSerialDeviceMap[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The text values of a registry key, opened for querying only, in the key's enumeration
// order: value name = kernel device name, data = port name. Values that are not text are
// passed over; a key that cannot be opened gives no ports.
class RegistryPortSource : public PortSource {
public:
    RegistryPortSource() : RegistryPortSource(HKEY_LOCAL_MACHINE, cSerialDeviceMap) {}
    RegistryPortSource(HKEY root, std::wstring key) : root_(root), key_(std::move(key)) {}

    std::vector<SerialPortEntry> ports() override;

private:
    HKEY root_;
    std::wstring key_;
};
