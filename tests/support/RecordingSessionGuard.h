// A session guard that records what a run asks of it: each hold's reason and each release.
#pragma once
#include <string>
#include <vector>

#include "operator/SessionGuard.h"

namespace lumbra {

class RecordingSessionGuard : public SessionGuard {
public:
    std::string hold(const std::string& reason) override {
        calls.push_back("hold " + reason);
        ++holds;
        held = true;
        return unavailable;
    }
    void release() override {
        calls.push_back("release");
        held = false;
    }

    std::vector<std::string> calls;
    int holds = 0;
    bool held = false;
    std::string unavailable; // what hold() answers
};

} // namespace lumbra
