#include "engine/LocalTime.h"

namespace lumbra {

std::tm toLocalTime(std::time_t time) {
    std::tm local{};
    localtime_s(&local, &time);
    return local;
}

} // namespace lumbra
