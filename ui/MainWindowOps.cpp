/*
 * Sleeps by the current clock and reports a port error's reason as text.
 */
#include "ui/MainWindowOps.h"

#include "engine/Clock.h"

void MainWindowOps::blockingWait(uint32_t ms) {
    currentClock().sleepMs(ms);
}

void MainWindowOps::reportPortReason(const PortError& error) {
    addReport("Reason: " + portErrorReason(error));
}
