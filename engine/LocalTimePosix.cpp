/*
 * Fills a caller-owned tm through localtime_r and reads its offset from tm_gmtoff.
 */
#include "engine/LocalTime.h"

namespace lumbra {

std::tm toLocalTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

long utcOffsetSeconds(const std::tm& local) {
    return local.tm_gmtoff;
}

} // namespace lumbra
