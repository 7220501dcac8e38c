// Line faults: decides for every answered exchange whether its answer is dropped, damaged
// or cut, and when the line is hung up. Deterministic for a given seed.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/SimConfig.h"

namespace lumbra {

struct Outgoing {
    std::vector<uint8_t> bytes; // empty when the answer was dropped
    bool hangup = false;        // hang up the line after these bytes
    int delayMs = 0;            // send this much later than the answer would go out
    std::string faults;         // names of the faults applied, comma-separated
};

class FaultInjector {
public:
    explicit FaultInjector(FaultConfig config);

    // Applies the faults chosen for the next exchange to its answer (a frame or a line).
    Outgoing apply(bool isFrame, std::vector<uint8_t> answer);
    int exchanges() const { return exchanges_; }

private:
    bool drawDrop();
    size_t drawIndex(size_t first, size_t end);

    FaultConfig config_;
    std::mt19937 random_;
    int exchanges_ = 0;
};

} // namespace lumbra
