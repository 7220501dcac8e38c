#include "engine/TimeStamp.h"

#include <cstdio>
#include <cstdlib>

#include "engine/LocalTime.h"

namespace lumbra {

std::string isoTimestamp(const std::tm& local) {
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return {};
    const long offset = utcOffsetSeconds(local);
    const long minutes = std::labs(offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text) + zone;
}

std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    return isoTimestamp(toLocalTime(std::chrono::system_clock::to_time_t(time)));
}

} // namespace lumbra
