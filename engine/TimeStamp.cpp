#include "engine/TimeStamp.h"

#include "engine/LocalTime.h"

namespace lumbra {

std::string isoTimestamp(const std::tm& local) {
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return {};
    const std::string stamp = text;
    // strftime gives the offset as +hhmm; the extended format wants +hh:mm.
    if (stamp.size() < 5)
        return stamp;
    const size_t split = stamp.size() - 2;
    return stamp.substr(0, split) + ":" + stamp.substr(split);
}

std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    return isoTimestamp(toLocalTime(std::chrono::system_clock::to_time_t(time)));
}

} // namespace lumbra
