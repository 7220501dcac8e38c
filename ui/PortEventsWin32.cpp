// Port arrivals and removals on Windows reach a top-level window as WM_DEVICECHANGE
// broadcasts; there is no descriptor to wait on, so this source never delivers anything
// and a window passes the broadcasts it gets to WMDeviceChange itself.
#include "ui/uPortList.h"

namespace lumbra {

namespace {

class BroadcastOnlyPortEvents : public PortEventSource {
public:
    int fd() const override { return -1; }
    std::optional<DeviceChangeMessage> receive() override { return std::nullopt; }
};

} // namespace

std::unique_ptr<PortEventSource> defaultPortEvents() {
    return std::make_unique<BroadcastOnlyPortEvents>();
}

} // namespace lumbra
