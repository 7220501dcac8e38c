// Splits the byte stream the logger receives into requests: 8-byte command frames (a byte
// with bit 7 set starts one), the all-zero wake frame, and Intel HEX record lines (':'
// followed by 2n + 11 characters in all). Whatever does not form a valid request is noise.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumbra {

struct Request {
    enum class Kind { wake, frame, line, noise };
    Kind kind = Kind::noise;
    std::vector<uint8_t> bytes;
};

class RequestFramer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Bytes still waiting for the rest of their request are dropped as noise when the
    // line stays quiet longer than staleGap: a sender always writes a request at once.
    explicit RequestFramer(std::chrono::milliseconds staleGap = std::chrono::milliseconds(100)) : staleGap_(staleGap) {}

    // Adds bytes received at now and appends every request they complete to out, in order.
    // Bad frames and lines are skipped one byte at a time, so the next frame or ':' is found.
    void feed(const uint8_t* data, size_t count, TimePoint now, std::vector<Request>& out);

private:
    enum class Scan { incomplete, found, skip };
    static Scan scanFrame(const uint8_t* p, size_t avail, Request& found);
    static Scan scanLine(const uint8_t* p, size_t avail, Request& found);
    void emitNoise(std::vector<Request>& out);

    std::chrono::milliseconds staleGap_;
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> noise_;
    TimePoint lastByte_{};
};

} // namespace lumbra
