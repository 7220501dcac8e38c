#include "engine/LocalTime.h"

namespace lumbra {

std::tm toLocalTime(std::time_t time) {
    std::tm local{};
    localtime_s(&local, &time);
    return local;
}

// The C runtime's strftime writes the zone's name for %z; the offset is the local time read
// as UTC less the moment it stands for.
long utcOffsetSeconds(const std::tm& local) {
    std::tm asUtc = local;
    std::tm asLocal = local;
    const std::time_t shifted = _mkgmtime(&asUtc);
    const std::time_t moment = std::mktime(&asLocal);
    return shifted == -1 || moment == -1 ? 0 : static_cast<long>(shifted - moment);
}

} // namespace lumbra
