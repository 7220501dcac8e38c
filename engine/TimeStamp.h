// ISO 8601 time stamps in local time with the offset from UTC: "2026-12-15T10:23:44+01:00".
#pragma once
#include <chrono>
#include <ctime>
#include <string>

namespace lumbra {

std::string isoTimestamp(const std::tm& local);
std::string isoTimestamp(std::chrono::system_clock::time_point time);

} // namespace lumbra
