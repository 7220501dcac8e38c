#include "engine/LocalTime.h"

std::tm toLocalTime(std::time_t time) {
    std::tm local{};
    localtime_s(&local, &time);
    return local;
}
