// Port arrivals and removals on Windows: the system enters every serial port that appears
// into its serial device map (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM) and takes
// it out when the port goes, so a change notification on the map's key announces both. A
// thread of the source's waits for them; there is no descriptor, receive() has what it saw.
// The window takes its WM_DEVICECHANGE broadcasts itself and does not use this source.
#include <atomic>
#include <future>
#include <thread>

#include "operator/uPortList.h"

namespace lumbra {

namespace {

// The map's parent: the map itself is missing while the system has no serial port.
constexpr wchar_t cDeviceMaps[] = L"HARDWARE\\DEVICEMAP";

class DeviceMapPortEvents final : public PortEventSource {
public:
    DeviceMapPortEvents()
        : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~DeviceMapPortEvents() override {
        stopWatching();
        CloseHandle(changed_);
        CloseHandle(stop_);
    }

    DeviceMapPortEvents(const DeviceMapPortEvents&) = delete;
    DeviceMapPortEvents& operator=(const DeviceMapPortEvents&) = delete;

    int fd() const override { return -1; }

    std::optional<DeviceChangeMessage> receive() override {
        if (!pending_.exchange(false))
            return std::nullopt;
        DeviceChangeMessage msg;
        msg.event = DBT_DEVICEARRIVAL; // or a removal: the map says which once it is read
        msg.header.dbch_devicetype = DBT_DEVTYP_PORT;
        return msg;
    }

    // Returns once the key is watched: a change from then on is told.
    bool notify(std::function<void()> ready) override {
        stopWatching();
        if (!ready)
            return true;
        HKEY key = nullptr;
        if (!changed_ || !stop_ || RegOpenKeyExW(HKEY_LOCAL_MACHINE, cDeviceMaps, 0, KEY_NOTIFY, &key) != ERROR_SUCCESS)
            return false;
        ResetEvent(stop_);
        std::promise<bool> armed;
        std::future<bool> watching = armed.get_future();
        watcher_ = std::thread(
            [this, key, ready = std::move(ready), armed = std::move(armed)]() mutable { watch(key, ready, armed); });
        if (watching.get())
            return true;
        watcher_.join();
        return false;
    }

private:
    // Arms the notification on the key and its subkeys (again after each change) on this
    // thread, which must live as long as it is armed; tells each change until stopped.
    void watch(HKEY key, const std::function<void()>& ready, std::promise<bool>& armed) {
        const HANDLE handles[] = {changed_, stop_};
        constexpr DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
        bool first = true;
        while (RegNotifyChangeKeyValue(key, TRUE, filter, changed_, TRUE) == ERROR_SUCCESS) {
            if (first)
                armed.set_value(true);
            first = false;
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0)
                break;
            pending_ = true;
            ready();
        }
        if (first)
            armed.set_value(false);
        RegCloseKey(key);
    }

    void stopWatching() {
        if (!watcher_.joinable())
            return;
        SetEvent(stop_);
        watcher_.join();
    }

    HANDLE changed_;
    HANDLE stop_;
    std::atomic<bool> pending_{false};
    std::thread watcher_;
};

} // namespace

std::unique_ptr<PortEventSource> defaultPortEvents() {
    return std::make_unique<DeviceMapPortEvents>();
}

} // namespace lumbra
