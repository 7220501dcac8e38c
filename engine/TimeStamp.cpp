#include "engine/TimeStamp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/LocalTime.h"

namespace lumbra {

std::string isoTimestamp(const std::tm& local) {
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return {};
    const long offset = utcOffsetSeconds(local);
    // Zones lie within a day of UTC; the bound keeps the text to its "+hh:mm" shape.
    const int minutes = static_cast<int>(std::min(std::labs(offset) / 60, 99L * 60 + 59));
    char zone[32]; // room for any two ints, which the compiler cannot bound here
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text) + zone;
}

std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    return isoTimestamp(toLocalTime(std::chrono::system_clock::to_time_t(time)));
}

} // namespace lumbra
