// The local-time seam: the platform's thread-safe conversion of a calendar time to local
// broken-down time (defined in LocalTimePosix.cpp or LocalTimeWin32.cpp).
#pragma once
#include <ctime>

namespace lumbra {

std::tm toLocalTime(std::time_t time);

} // namespace lumbra
