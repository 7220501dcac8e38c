/*
 * Ties the engine's run to the object's lifetime: open comes before start, and a failed image load
 * or open throws, so no object exists without a started engine.
 */
#include "tests/ui/qt/SimRun.h"

#include <stdexcept>

#include "sim/ImageFile.h"

SimSettings TSimulatedLogger::defaultSettings() {
    SimSettings settings;
    std::string error;
    if (!loadExpectedImage(LUMBRA_IMAGE_FILE, settings.image, error))
        throw std::runtime_error(error);
    return settings;
}

TSimulatedLogger::TSimulatedLogger(SimSettings settings) : FEngine(std::move(settings)) {
    std::string error;
    if (!FEngine.open(error))
        throw std::runtime_error("simulator: " + error);
    FEngine.start();
}

TSimulatedLogger::~TSimulatedLogger() {
    FEngine.stop();
}
