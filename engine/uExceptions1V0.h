// EKest: the one failure of a run, carrying a failure code (cEX_*).
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumbra {

constexpr int32_t cEX_PORT_NOT_READY = 10;
constexpr int32_t cEX_PORT_IO = 11;
constexpr int32_t cEX_CANCELLED = 20;
// Cancelled after the start record went out: the firmware was started, only its check was not made.
constexpr int32_t cEX_CANCELLED_STARTED = 21;
constexpr int32_t cEX_NO_ANSWER = 30;
constexpr int32_t cEX_NO_UPDATE = 40;
constexpr int32_t cEX_LOGGER_ERROR = 41;
constexpr int32_t cEX_LAST_LINE = 42;
constexpr int32_t cEX_CONVERSION = 43;
constexpr int32_t cEX_PROGRAMMING = 44;
constexpr int32_t cEX_UPDATE_FAILED = 45;
constexpr int32_t cEX_INVALID_ANSWER = 46;
constexpr int32_t cEX_NO_IMAGE = 47;
constexpr int32_t cEX_EMPTY_IMAGE = 48;   // the image holds no 64-byte data record
constexpr int32_t cEX_IMAGE_REFUSED = 49; // records of the image clash or lie beyond the memory
// Outcomes of a verify that found something other than the image.
constexpr int32_t cEX_MEMORY_DIFFERS = 50;  // blocks read differ from the image
constexpr int32_t cEX_CANNOT_VERIFY = 51;   // the bootloader has no memory read
constexpr int32_t cEX_PARTLY_VERIFIED = 52; // blocks lie beyond what the bootloader reads
constexpr int32_t cEX_FORMAT_FAILED = 60;
constexpr int32_t cEX_INFO_ONLY = 70;

class EKest : public std::runtime_error {
public:
    explicit EKest(int32_t code) : std::runtime_error(""), iException(code) {}
    EKest(int32_t code, const std::string& msg) : std::runtime_error(msg), iException(code) {}
    int32_t iException;
};

} // namespace lumbra
