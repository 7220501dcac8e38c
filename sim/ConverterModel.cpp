/*
 * Models how a converter gathers received bytes into packets, sent when full or when the latency
 * timer runs out. receive queues bytes with their arrival times, and takePackets removes what is
 * due, each packet restarting the timer for the next.
 */
#include "sim/ConverterModel.h"

#include <algorithm>

namespace lumbra {

ConverterModel::ConverterModel(std::chrono::milliseconds latency, Time start)
    : latency_(latency), start_(start), lastPacket_(start) {}

void ConverterModel::receive(const std::vector<uint8_t>& bytes, Time first, Clock::duration spacing) {
    Time at = first;
    for (uint8_t byte : bytes) {
        // Keeps the queue ordered by time, which the packet calculations rely on.
        if (!waiting_.empty())
            at = std::max(at, waiting_.back().at);
        waiting_.push_back({byte, at});
        at += spacing;
    }
}

// The first tick of the timer, running from the last packet, at or after arrival.
ConverterModel::Time ConverterModel::timerRunsOut(Time arrival) const {
    // Rounds up to whole latency periods, at least one; the latency must not be zero. With 16 ms
    // and the last packet at 0, an arrival at 20 ms gives two periods, so 32 ms.
    const auto ticks = std::max<Clock::rep>((arrival - lastPacket_ + latency_ - Clock::duration(1)) / latency_, 1);
    return lastPacket_ + ticks * latency_;
}

ConverterModel::Time ConverterModel::nextPacketAt() const {
    if (waiting_.empty())
        return Time::max();
    const Time timer = timerRunsOut(waiting_.front().at);
    if (waiting_.size() < cPacketData)
        return timer;
    return std::min(timer, waiting_[cPacketData - 1].at);
}

std::vector<ConverterModel::Packet> ConverterModel::takePackets(Time now) {
    std::vector<Packet> packets;
    for (Time sent = nextPacketAt(); sent <= now; sent = nextPacketAt()) {
        Packet packet{sent, {}, sent - waiting_.front().at, false};
        // Bytes arriving after the sending time wait for a later packet.
        while (!waiting_.empty() && waiting_.front().at <= sent && packet.bytes.size() < cPacketData) {
            packet.bytes.push_back(waiting_.front().byte);
            waiting_.pop_front();
        }
        packet.full = packet.bytes.size() == cPacketData;
        lastPacket_ = sent;
        packets.push_back(std::move(packet));
    }
    return packets;
}

ConverterModel::Time ConverterModel::towardsLogger(Time t) const {
    // A time exactly on a frame boundary moves to the next frame.
    return start_ + (std::chrono::floor<std::chrono::milliseconds>(t - start_) / cUsbFrame + 1) * cUsbFrame;
}

} // namespace lumbra
