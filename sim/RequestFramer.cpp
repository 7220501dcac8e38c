/*
 * Cuts incoming bytes into requests by looking at the first unread byte: ':' may start a record
 * line, zero or a byte with bit 7 set may start a frame, and anything else is noise. Skipped bytes
 * gather in noise_ and go out as one request before the next valid one or at the end of the call.
 * An incomplete request waits in pending_ for the next call.
 */
#include "sim/RequestFramer.h"

#include <algorithm>
#include <string>

#include "link/uConvert1V0.h"
#include "link/uFlash.h"

namespace lumbra {

namespace {

constexpr size_t cFrameSize = 8;

bool startsFrame(uint8_t b) {
    return (b & 0x80) != 0 || b == 0;
}

bool hexByte(uint8_t highChar, uint8_t lowChar, uint8_t& value) {
    uint8_t high = 0;
    uint8_t low = 0;
    if (!hexToNibble(static_cast<char>(highChar), high) || !hexToNibble(static_cast<char>(lowChar), low))
        return false;
    value = static_cast<uint8_t>((high << 4) | low);
    return true;
}

} // namespace

RequestFramer::Scan RequestFramer::scanFrame(const uint8_t* p, size_t avail, Request& found) {
    if (avail < cFrameSize)
        return Scan::incomplete;
    if (std::all_of(p, p + cFrameSize, [](uint8_t b) { return b == 0; })) {
        found = {Request::Kind::wake, {p, p + cFrameSize}};
        return Scan::found;
    }
    if ((p[0] & 0x80) != 0 && crc8(p, cFrameSize - 1) == p[cFrameSize - 1]) {
        found = {Request::Kind::frame, {p, p + cFrameSize}};
        return Scan::found;
    }
    return Scan::skip;
}

RequestFramer::Scan RequestFramer::scanLine(const uint8_t* p, size_t avail, Request& found) {
    // The colon and both count digits are needed before the line's length is known.
    if (avail < 3)
        return Scan::incomplete;
    uint8_t n = 0;
    if (!hexByte(p[1], p[2], n) || n > cMaxRecordData)
        return Scan::skip;
    // The 11 are the colon and the digits of count (2), address (4), type (2) and checksum (2); a
    // 64-byte record thus takes 139 characters.
    const size_t length = 2u * n + 11;
    if (avail < length)
        return Scan::incomplete;
    const std::string line(p, p + length);
    RecordBuffer record{};
    if (!lineToRecord(line, record))
        return Scan::skip;
    found = {Request::Kind::line, {line.begin(), line.end()}};
    return Scan::found;
}

void RequestFramer::emitNoise(std::vector<Request>& out) {
    if (noise_.empty())
        return;
    out.push_back({Request::Kind::noise, std::move(noise_)});
    noise_.clear();
}

void RequestFramer::feed(const uint8_t* data, size_t count, TimePoint now, std::vector<Request>& out) {
    // This must come before the new bytes are added, or they would be joined to the stale ones. A
    // call with count 0 leaves lastByte_ alone, so it can flush a request that has waited too
    // long.
    if (!pending_.empty() && now - lastByte_ > staleGap_) {
        noise_.insert(noise_.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }
    if (count > 0)
        lastByte_ = now;
    pending_.insert(pending_.end(), data, data + count);

    size_t pos = 0;
    while (pos < pending_.size()) {
        const uint8_t* p = pending_.data() + pos;
        const size_t avail = pending_.size() - pos;
        Request found;
        Scan scan = Scan::skip;
        if (p[0] == ':')
            scan = scanLine(p, avail, found);
        else if (startsFrame(p[0]))
            scan = scanFrame(p, avail, found);
        if (scan == Scan::incomplete)
            break;
        if (scan == Scan::skip) {
            // Only one byte is given up, so a valid request that starts inside a bad one is still
            // found.
            noise_.push_back(p[0]);
            ++pos;
        } else {
            emitNoise(out);
            pos += found.bytes.size();
            out.push_back(std::move(found));
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
    emitNoise(out);
}

} // namespace lumbra
