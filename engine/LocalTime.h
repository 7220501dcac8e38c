// The local-time seam: the platform's thread-safe conversion of a calendar time to local
// broken-down time, and that time's offset from UTC (defined in LocalTimePosix.cpp or
// LocalTimeWin32.cpp).
#pragma once
#include <ctime>

namespace lumbra {

std::tm toLocalTime(std::time_t time);
// The offset from UTC of a local time from toLocalTime, in seconds east of Greenwich.
long utcOffsetSeconds(const std::tm& local);

} // namespace lumbra
