/*
 * Counts answered exchanges from 1 and takes each answer through a fixed series of faults picked
 * by that number. A drop is decided first and ends the series; otherwise the faults add up on the
 * same bytes, with the cuts after the edits that need the full length. The error flag goes before
 * the corruptions because it renews the CRC, which would hide them. Random draws share one
 * generator, so their order is part of what a seed reproduces.
 */
#include "sim/FaultInjector.h"

#include <algorithm>

#include "link/uConvert1V0.h"

namespace lumbra {

namespace {

bool listed(const std::vector<int>& at, int exchange) {
    return std::find(at.begin(), at.end(), exchange) != at.end();
}

void addName(std::string& names, const char* name) {
    if (!names.empty())
        names += ',';
    names += name;
}

uint8_t hexValue(uint8_t c) {
    uint8_t v = 0;
    hexToNibble(static_cast<char>(c), v);
    return v;
}

void setErrorFlag(std::vector<uint8_t>& frame) {
    frame[0] |= 0x20;
    frame[7] = crc8(frame.data(), 7);
}

// Replaces the line's checksum pair with a wrong one.
void breakLineChecksum(std::vector<uint8_t>& line) {
    const size_t n = line.size();
    // XOR with 0xFF flips every bit, so the result differs from the right checksum whatever that
    // was: A5 becomes 5A.
    const auto wrong = static_cast<uint8_t>(((hexValue(line[n - 2]) << 4) | hexValue(line[n - 1])) ^ 0xFF);
    line[n - 2] = static_cast<uint8_t>(nibbleToHex(static_cast<uint8_t>(wrong >> 4)));
    line[n - 1] = static_cast<uint8_t>(nibbleToHex(wrong));
}

} // namespace

FaultInjector::FaultInjector(FaultConfig config) : config_(std::move(config)), random_(config_.seed) {}

bool FaultInjector::drawDrop() {
    if (config_.dropProbability <= 0.0)
        return false;
    // The generator yields 0 to 2^32 - 1, so a probability of 1.0 drops every answer and 0.25
    // those with a draw below 1073741824.
    return static_cast<double>(random_()) < config_.dropProbability * 4294967296.0;
}

size_t FaultInjector::drawIndex(size_t first, size_t end) {
    return first + random_() % (end - first);
}

Outgoing FaultInjector::apply(bool isFrame, std::vector<uint8_t> answer) {
    const int n = ++exchanges_;
    Outgoing out;
    if (listed(config_.dropAt, n) || drawDrop()) {
        addName(out.faults, "drop");
        // A dropped answer can still be the one after which the line hangs up.
        out.hangup = n == config_.hangupAfter;
        return out;
    }
    if (isFrame && listed(config_.errorFlagAt, n)) {
        setErrorFlag(answer);
        addName(out.faults, "error-flag");
    }
    if (listed(config_.corruptCharAt, n)) {
        if (isFrame) {
            answer[drawIndex(1, 7)] ^= 0x01; // one payload bit
        } else {
            uint8_t& c = answer[drawIndex(1, answer.size() - 2)]; // a digit before the checksum
            c = static_cast<uint8_t>(nibbleToHex(static_cast<uint8_t>(hexValue(c) + 1)));
        }
        addName(out.faults, "corrupt-char");
    }
    if (listed(config_.corruptCrcAt, n)) {
        if (isFrame)
            answer[7] ^= 0xFF;
        else
            breakLineChecksum(answer);
        addName(out.faults, "corrupt-crc");
    }
    if (listed(config_.shortAt, n)) {
        answer.pop_back();
        addName(out.faults, "short");
    }
    if (n == config_.hangupMidAt) {
        // An 8-byte frame leaves as 4 bytes, or as 3 if the short fault already took one.
        answer.resize(answer.size() / 2);
        out.hangup = true;
        addName(out.faults, "hangup-mid");
    }
    if (n == config_.hangupAfter) {
        out.hangup = true;
        addName(out.faults, "hangup-after");
    }
    if (listed(config_.delayAt, n)) {
        out.delayMs = config_.delayMs;
        addName(out.faults, "delay");
    }
    out.bytes = std::move(answer);
    return out;
}

} // namespace lumbra
