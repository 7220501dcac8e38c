// Workers that are created but never started: the code under test sees a run in progress,
// and the test plays the worker by posting its notifications. Install ParkedWorkers::create
// as gCommThreadClass; starts() lists what each creation was given.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/uCommThread.h"

namespace lumbra {

struct ParkedWorkers {
    struct Start {
        int32_t hWindow;
        TCmd cmd;
        std::string port;
    };
    static std::vector<Start>& starts() {
        static std::vector<Start> list;
        return list;
    }
    static TCommThread* create(int32_t hWindow, TCmd cmd, const std::string& sPort) {
        starts().push_back({hWindow, cmd, sPort});
        workers().push_back(std::make_unique<Parked>(hWindow, cmd, sPort));
        return workers().back().get();
    }
    static void clear() {
        starts().clear();
        workers().clear();
    }

private:
    class Parked : public TCommThread {
    public:
        using TCommThread::TCommThread;
    };
    static std::vector<std::unique_ptr<TCommThread>>& workers() {
        static std::vector<std::unique_ptr<TCommThread>> list;
        return list;
    }
};

} // namespace lumbra
