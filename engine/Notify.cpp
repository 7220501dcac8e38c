#include "engine/Notify.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace lumbra {

namespace {

struct ReceiverTable {
    std::mutex mutex;
    std::unordered_map<int32_t, Receiver> receivers;
    int32_t nextHandle = 1;
};

// Never destroyed: a detached worker may post while the program exits.
ReceiverTable& table() {
    static auto* receivers = new ReceiverTable;
    return *receivers;
}

int32_t unusedHandle(ReceiverTable& t) {
    for (;;) {
        const int32_t handle = t.nextHandle;
        t.nextHandle = handle == INT32_MAX ? 1 : handle + 1;
        if (!t.receivers.contains(handle))
            return handle;
    }
}

} // namespace

int32_t registerReceiver(Receiver receiver) {
    ReceiverTable& t = table();
    std::lock_guard lock(t.mutex);
    const int32_t handle = unusedHandle(t);
    t.receivers.emplace(handle, std::move(receiver));
    return handle;
}

void unregisterReceiver(int32_t hWindow) {
    ReceiverTable& t = table();
    std::lock_guard lock(t.mutex);
    t.receivers.erase(hWindow);
}

// The receiver runs under the lock, so unregistering waits for a call in progress and a
// receiver is never called after it was unregistered.
bool postMessage(int32_t hWindow, uint32_t msg, int32_t wParam, int32_t lParam) {
    ReceiverTable& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.receivers.find(hWindow);
    if (it == t.receivers.end() || !it->second)
        return false;
    try {
        it->second(msg, wParam, lParam);
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace lumbra
