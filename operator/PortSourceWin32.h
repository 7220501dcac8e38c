// The port source on Windows: the serial device map of the registry.
#pragma once
#include <string>

#include "operator/uPortList.h"
#include "platform/Win32Names.h"

namespace lumbra {

// The map the system keeps of the present serial ports (under HKEY_LOCAL_MACHINE).
inline constexpr wchar_t cSerialDeviceMap[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The text values of a registry key, opened for querying only, in the key's enumeration
// order: value name = kernel device name, data = port name. Values that are not text are
// passed over; a key that cannot be opened gives no ports. described: each port also gets
// what the device manager knows of its device (description, USB ids, serial number).
class RegistryPortSource : public PortSource {
public:
    RegistryPortSource() : RegistryPortSource(HKEY_LOCAL_MACHINE, cSerialDeviceMap, true) {}
    RegistryPortSource(HKEY root, std::wstring key, bool described = false)
        : root_(root), key_(std::move(key)), described_(described) {}

    std::vector<SerialPortEntry> ports() override;

private:
    std::vector<SerialPortEntry> mappedPorts();

    HKEY root_;
    std::wstring key_;
    bool described_;
};

} // namespace lumbra
