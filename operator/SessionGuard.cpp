/*
 * Builds the reasons for holding a guard from one shared opening, for example "Updating the
 * firmware of the logger on COM3".
 */
#include "operator/SessionGuard.h"

namespace lumbra {

namespace {

std::string firmwareWork(bool verify) {
    return std::string(verify ? "Verifying" : "Updating") + " the firmware of the ";
}

} // namespace

std::string sessionGuardReason(bool verify, const std::string& port) {
    return firmwareWork(verify) + "logger on " + port;
}

std::string stationGuardReason(bool verify) {
    return firmwareWork(verify) + "loggers at the station";
}

} // namespace lumbra
