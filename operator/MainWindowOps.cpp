/*
 * Holds the default versions of two window operations, built on the clock and addReport.
 */
#include "operator/MainWindowOps.h"

#include "engine/Clock.h"

namespace lumbra {

void MainWindowOps::blockingWait(uint32_t ms) {
    currentClock().sleepMs(ms);
}

void MainWindowOps::reportPortReason(const PortError& error) {
    addReport("Reason: " + portErrorReason(error));
}

} // namespace lumbra
