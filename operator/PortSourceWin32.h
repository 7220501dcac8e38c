// The port source on Windows: the serial device map of the registry.
#pragma once
#include <string>

#include "operator/uPortList.h"
#include "platform/Win32Names.h"

namespace lumbra {

// The map the system keeps of the present serial ports (under HKEY_LOCAL_MACHINE).
inline constexpr wchar_t cSerialDeviceMap[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Where FTDI's driver keeps its devices' parameters (under HKEY_LOCAL_MACHINE): a key per
// device id, in it a key per instance with its "Device Parameters".
inline constexpr wchar_t cFtdiBusDevices[] = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

// The text values of a registry key, opened for querying only, in the key's enumeration
// order: value name = kernel device name, data = port name. Values that are not text are
// passed over; a key that cannot be opened gives no ports. described: each port also gets
// what the device manager knows of its device (description, USB ids, serial number).
// The latency timers come from the FTDI devices' parameters under converterKey (of root),
// read with the user's rights.
class RegistryPortSource : public PortSource {
public:
    RegistryPortSource() : RegistryPortSource(HKEY_LOCAL_MACHINE, cSerialDeviceMap, true) {}
    RegistryPortSource(HKEY root, std::wstring key, bool described = false, std::wstring converterKey = cFtdiBusDevices)
        : root_(root), key_(std::move(key)), described_(described), converterKey_(std::move(converterKey)) {}

    std::vector<SerialPortEntry> ports() override;
    std::optional<int> latencyTimer(const std::string& portName) override;

private:
    std::vector<SerialPortEntry> mappedPorts();

    HKEY root_;
    std::wstring key_;
    bool described_;
    std::wstring converterKey_;
};

} // namespace lumbra
