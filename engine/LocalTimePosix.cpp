#include "engine/LocalTime.h"

std::tm toLocalTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}
