#include "operator/SessionGuard.h"

namespace lumbra {

std::string sessionGuardReason(bool verify, const std::string& port) {
    return std::string(verify ? "Verifying" : "Updating") + " the firmware of the logger on " + port;
}

std::string stationGuardReason(bool verify) {
    return std::string(verify ? "Verifying" : "Updating") + " the firmware of the loggers at the station";
}

} // namespace lumbra
