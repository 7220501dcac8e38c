// A simulated logger served on its own thread through a real pseudo-terminal.
#pragma once
#include <memory>
#include <string>

#include "sim/SimEngine.h"

class TSimulatedLogger {
public:
    // Settings start from the defaults with the built-in image as the expected image.
    static SimSettings defaultSettings();
    explicit TSimulatedLogger(SimSettings settings = defaultSettings());
    ~TSimulatedLogger();

    const std::string& port() const { return FEngine.portPath(); }
    SimState state() const { return FEngine.state(); }

private:
    SimEngine FEngine;
};
