// The port list from the serial device map of the registry.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

#include "cli/CliCommands.h"
#include "link/SerialPortWin32.h"
#include "operator/PortSourceWin32.h"
#include "operator/uPortList.h"
#include "tests/win32/ScratchKey.h"

namespace lumbra {

namespace {

struct MapCase {
    const char* name;
    std::function<void(const ScratchKey&)> fill;
    std::vector<std::string> ports;
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceMap : public ::testing::TestWithParam<MapCase> {
protected:
    void TearDown() override { setCurrentPortSource(nullptr); }
};

std::vector<std::string> portList() {
    std::vector<std::string> list{"stale entry"};
    fillPortList(list);
    return list;
}

} // namespace

// Value names are made in ascending order, so that the key enumerates them in that order
// on Windows (creation order) and under wine (name order) alike.
TEST_P(DeviceMap, ListsTheVirtualComPortsInTheKeysOrder) {
    const MapCase& c = GetParam();
    ScratchKey key(L"SERIALCOMM");
    c.fill(key);
    RegistryPortSource source(key.root(), key.path());
    setCurrentPortSource(&source);
    EXPECT_EQ(portList(), c.ports);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Maps, DeviceMap, ::testing::Values(
    MapCase{"VcpAndBuiltInPort", [](const ScratchKey& k) {
        k.setText(L"\\Device\\Serial0", L"COM1");
        k.setText(L"\\Device\\VCP0", L"COM7"); }, {"COM7"}},
    MapCase{"TwoConvertersUnsorted", [](const ScratchKey& k) {
        k.setText(L"\\Device\\VCP0", L"COM9");
        k.setText(L"\\Device\\VCP1", L"COM7"); }, {"COM9", "COM7"}},
    MapCase{"CaseOfTheNameIgnored", [](const ScratchKey& k) {
        k.setText(L"\\DEVICE\\VCP3", L"COM12"); }, {"COM12"}},
    MapCase{"PrefixMustStartTheName", [](const ScratchKey& k) {
        k.setText(L"\\Device\\USBSER\\Device\\VCP0", L"COM4");
        k.setText(L"\\Device\\VCP5", L"COM5"); }, {"COM5"}},
    MapCase{"NonTextValuesSkipped", [](const ScratchKey& k) {
        k.setDword(L"\\Device\\VCP0", 3);
        k.setText(L"\\Device\\VCP1", L"COM8");
        k.setQword(L"\\Device\\VCP2", 4); }, {"COM8"}},
    MapCase{"EmptyMap", [](const ScratchKey&) {}, {}}),
    [](const auto& tested) { return std::string(tested.param.name); });
// clang-format on

TEST(DeviceMapKey, MissingKeyGivesAnEmptyList) {
    RegistryPortSource source(HKEY_CURRENT_USER, L"Software\\LumbraTests\\NoSuchMap");
    setCurrentPortSource(&source);
    EXPECT_TRUE(portList().empty());
    setCurrentPortSource(nullptr);
}

// The default source reads HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM. Only under
// wine, in a throw-away prefix, is an entry added there (the key exists, volatile).
TEST(DeviceMapKey, DefaultIsTheSystemsSerialDeviceMap) {
    if (!runningUnderWine())
        GTEST_SKIP() << "changes the system's device map: wine only";
    HKEY map = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, cSerialDeviceMap, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &map, nullptr),
              ERROR_SUCCESS);
    const std::wstring port = L"COM97";
    RegSetValueExW(map, L"\\Device\\VCP97", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                   static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    const std::vector<std::string> list = portList();
    RegDeleteValueW(map, L"\\Device\\VCP97");
    RegCloseKey(map);
    EXPECT_EQ(list, std::vector<std::string>{"COM97"});
}

// The command line's list names each port as --port takes it, COM7, after the name the window
// offers (or "-" for a port it does not offer); never as the device path \\.\COM7.
TEST(DeviceMapKey, ListShowsComNames) {
    ScratchKey key(L"SERIALCOMM");
    key.setText(L"\\Device\\Serial0", L"COM1");
    key.setText(L"\\Device\\VCP0", L"COM7");
    RegistryPortSource source(key.root(), key.path(), true);
    setCurrentPortSource(&source);
    CliOptions options;
    options.command = CliCommand::list;
    std::ostringstream out, err;
    EXPECT_EQ(runList(options, out, err), 0);
    setCurrentPortSource(nullptr);
    EXPECT_EQ(err.str(), "") << "no converter without a port on Windows";
    std::istringstream lines(out.str());
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_TRUE(first.starts_with("-  COM1  ")) << out.str();
    EXPECT_TRUE(second.starts_with("COM7  COM7  driver=")) << out.str();
    EXPECT_EQ(out.str().find("\\\\.\\"), std::string::npos) << out.str();
}

// The device manager's view: a port it does not know has no USB converter behind it.
TEST(DeviceMapKey, NoUsbIdentityForAnUnknownPort) {
    EXPECT_FALSE(usbIdentity("COM42"));
    EXPECT_FALSE(usbIdentity(""));
}

// One instance of an FTDI device under a bus key: its "Device Parameters" with the values
// given (a timer as text: a value of the wrong type). No parameters at all when both are none.
void addConverter(HKEY root, const std::wstring& bus, const std::wstring& instance,
                  const std::optional<std::wstring>& port, const std::optional<DWORD>& timer,
                  const std::optional<std::wstring>& timerText = std::nullopt) {
    const bool parameters = port || timer || timerText;
    const std::wstring path = bus + L"\\" + instance + (parameters ? L"\\Device Parameters" : L"");
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (port)
        RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port->c_str()),
                       static_cast<DWORD>((port->size() + 1) * sizeof(wchar_t)));
    if (timer)
        RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*timer), sizeof(DWORD));
    if (timerText)
        RegSetValueExW(key, L"LatencyTimer", 0, REG_SZ, reinterpret_cast<const BYTE*>(timerText->c_str()),
                       static_cast<DWORD>((timerText->size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The latency timers from the FTDI devices' parameters (device id, instance, "Device
// Parameters"), found by the port name; the list shows them at the end of each port's line.
TEST(ConverterParameters, LatencyTimerByPortNameInTheList) {
    ScratchKey map(L"SERIALCOMM");
    map.setText(L"\\Device\\VCP0", L"COM5");
    map.setText(L"\\Device\\VCP1", L"COM6");
    map.setText(L"\\Device\\VCP2", L"COM8");
    ScratchKey bus(L"FTDIBUS");
    addConverter(bus.root(), bus.path(), L"VID_0403+PID_6001+A50285BIA\\0000", L"COM5", 16);
    addConverter(bus.root(), bus.path(), L"VID_0403+PID_6015+DN05ABCDA\\0000", L"COM6", 1);
    addConverter(bus.root(), bus.path(), L"VID_0403+PID_6001+A7\\0000", L"COM8", std::nullopt, L"16");
    addConverter(bus.root(), bus.path(), L"VID_0403+PID_6014+B1\\0000", std::nullopt, std::nullopt);
    RegistryPortSource source(map.root(), map.path(), false, bus.path());
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"COM5", 16}, {"com5", 16}, {"COM6", 1}, {"COM8", std::nullopt}, {"COM7", std::nullopt}};
    for (const auto& [port, timer] : cases)
        EXPECT_EQ(source.latencyTimer(port), timer) << port;

    setCurrentPortSource(&source);
    CliOptions options;
    options.command = CliCommand::list;
    std::ostringstream out, err;
    EXPECT_EQ(runList(options, out, err), 0);
    setCurrentPortSource(nullptr);
    std::istringstream lines(out.str());
    std::vector<std::string> ends;
    for (std::string line; std::getline(lines, line);)
        ends.push_back(line.substr(0, 6) + line.substr(line.rfind("  latency=")));
    EXPECT_EQ(ends, (std::vector<std::string>{"COM5    latency=16ms", "COM6    latency=1ms", "COM8    latency=-"}))
        << out.str();
    EXPECT_EQ(
        RegistryPortSource(map.root(), map.path(), false, L"Software\\LumbraTests\\NoSuchBus").latencyTimer("COM5"),
        std::nullopt);
}

// The default source reads HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS. Only
// under wine, in a throw-away prefix, is a device added there (volatile).
TEST(ConverterParameters, DefaultIsTheFtdiDriversDeviceKey) {
    if (!runningUnderWine())
        GTEST_SKIP() << "changes the system's device keys: wine only";
    // The bus key itself stays: a volatile one would refuse the lasting device keys that the
    // command line's end-to-end test adds beside this one.
    // Written out, not taken from the source's own constant, which it checks.
    const std::wstring busPath = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
    HKEY bus = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, busPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_CREATE_SUB_KEY, nullptr, &bus, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(bus);
    const std::wstring device = busPath + L"\\VID_0403+PID_6001+LUMBRA97A";
    addConverter(HKEY_LOCAL_MACHINE, device, L"0000", L"COM97", 16);
    const std::optional<int> timer = defaultPortSource().latencyTimer("COM97");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, device.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, device.c_str());
    EXPECT_EQ(timer, 16);
}

} // namespace lumbra
