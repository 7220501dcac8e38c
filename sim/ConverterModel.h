// The USB serial converter between the logger and the host (an FTDI chip). Towards the host
// the chip keeps what the logger sends until 62 bytes wait (a full USB packet) or its latency
// timer runs out; the timer restarts with every packet to the host, and when it runs out with
// nothing waiting the chip sends a status packet, so it ticks on from the last packet. Towards
// the logger the host's bytes leave with the next 1 ms USB frame.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace lumbra {

class ConverterModel {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    static constexpr size_t cPacketData = 62; // a 64-byte packet less its two status bytes
    static constexpr std::chrono::milliseconds cUsbFrame{1};

    // latency 0: no converter, the simulator's bytes pass at once. start: the first packet
    // (the timer runs from there) and the start of the first USB frame.
    ConverterModel(std::chrono::milliseconds latency, Time start);

    bool active() const { return latency_.count() > 0; }
    bool empty() const { return waiting_.empty(); }

    // The logger's bytes reach the chip: the first at first, each next one spacing later
    // (never before a byte already waiting: the line keeps their order).
    void receive(const std::vector<uint8_t>& bytes, Time first, Clock::duration spacing);

    // When the next packet leaves; Time::max() while nothing waits.
    Time nextPacketAt() const;

    struct Packet {
        Time sentAt;
        std::vector<uint8_t> bytes;
        Clock::duration held; // from its first byte's arrival to its leaving
        bool full;            // 62 bytes; otherwise the timer ran out
    };
    // The packets that left by now, in order.
    std::vector<Packet> takePackets(Time now);

    // When bytes the host wrote at t reach the logger's side: the start of the next USB frame.
    Time towardsLogger(Time t) const;

private:
    struct Waiting {
        uint8_t byte;
        Time at;
    };
    Time timerRunsOut(Time arrival) const;

    std::chrono::milliseconds latency_;
    Time start_;
    Time lastPacket_;
    std::deque<Waiting> waiting_;
};

} // namespace lumbra
