/*
 * Turns a seed into the faults of one soak session and judges afterwards whether its outcome can
 * follow from them. drawPlan picks a fault class by weight, then the logger's settings, then the
 * fault's place among the exchanges of a fault-free run. unexpectedOutcome later takes the same
 * plan with the outcome and the simulator's state and returns a text when they do not fit. A new
 * fault class needs a weight, a name and a case in both drawFaults and unexpectedOutcome.
 */
#include "tests/soak/SoakPlan.h"

#include <algorithm>
#include <random>
#include <set>

#include "engine/uExceptions1V0.h"

namespace lumbra {

namespace {

// A frame answer waits at most 8 + 200 ms, a record-line answer 2n + 11 + 200 ms.
constexpr int cFrameTimeoutMs = 208;
// A line has 11 + 2n characters: 23 for 6 data bytes, 139 for 64, 13 for 1. timeoutMs picks by
// index, so the order matters.
constexpr int cLineTimeoutMs[] = {23 + 200, 139 + 200, 13 + 200}; // device info, memory/data, erase
// Delays this close to a time-out may land on either side of it.
constexpr int cDelayUncertainMs = 25;

// The order of calls is part of the result: each draw moves the generator on, so one added or
// moved draw changes what the same seed gives from there on. The standard leaves the
// distributions' algorithm open, so another standard library may give other plans too.
struct Draw {
    explicit Draw(uint32_t seed) : rng(seed) {}
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    std::mt19937 rng;
};

// Answered exchanges of a fault-free run, and what answers each of them.
struct ExchangePlan {
    int total = 0;
    int firstLine = 0; // the identify frames come before it, one more ends the run

    bool isFrame(int k) const { return k < firstLine || k == total; }
    // Read time-out of the answer to exchange k (1-based).
    int timeoutMs(int k) const {
        if (isFrame(k))
            return cFrameTimeoutMs;
        // With firstLine 3 the device info is exchange 3, the memory read 4, the erase 5, and the
        // data records follow from 6 up to total - 1.
        if (k == firstLine)
            return cLineTimeoutMs[0];
        if (k == firstLine + 2)
            return cLineTimeoutMs[2];
        return cLineTimeoutMs[1];
    }
};

// Ten data records and a start in the application give 2 + 2 + 1 + 10 + 1 = 16 exchanges with
// firstLine 3; a start in the bootloader saves one identify and gives 15 and 2.
ExchangePlan exchangesOf(const LoggerConfig& logger, int dataRecords) {
    // identify (application), identify (bootloader), device info, memory read, erase,
    // the data records, identify (new application)
    const int identifies = logger.startInBootloader ? 1 : 2;
    return {identifies + 2 + 1 + dataRecords + 1, identifies + 1};
}

struct ClassWeight {
    FaultClass kind;
    int weight;
};

// How often each fault class is drawn, relative to the others.
// clang-format off
constexpr ClassWeight cWeights[] = {
    {FaultClass::clean, 6},
    {FaultClass::transient, 20},
    {FaultClass::burst, 9},
    {FaultClass::errorFlag, 5},
    {FaultClass::readbackOnce, 8},
    {FaultClass::readbackAlways, 2},
    {FaultClass::hangup, 8},
    {FaultClass::stayInApplication, 3},
    {FaultClass::formatBusy, 5},
    {FaultClass::formatStuck, 2},
    {FaultClass::cancel, 6},
    {FaultClass::noise, 7},
    {FaultClass::delay, 9},
    {FaultClass::mixed, 10},
};
// clang-format on

FaultClass drawClass(Draw& d) {
    int total = 0;
    for (const auto& w : cWeights)
        total += w.weight;
    int pick = d.between(1, total);
    // Walks the weights as adjoining ranges: with pick 30, clean takes off 6 and transient 20, and
    // the 4 left falls within burst's 9.
    for (const auto& w : cWeights) {
        if (pick <= w.weight)
            return w.kind;
        pick -= w.weight;
    }
    return FaultClass::clean;
}

void addLineFaults(Draw& d, FaultPlan& p, int count, int exchanges) {
    for (int i = 0; i < count; ++i) {
        const int k = d.between(1, exchanges);
        switch (d.between(0, 3)) {
        case 0: p.faults.dropAt.push_back(k); break;
        case 1: p.faults.corruptCharAt.push_back(k); break;
        case 2: p.faults.corruptCrcAt.push_back(k); break;
        default: p.faults.shortAt.push_back(k); break;
        }
        p.detail += " line-fault@" + std::to_string(k);
    }
}

void drawFaults(Draw& d, FaultPlan& p, int dataRecords) {
    const ExchangePlan ex = exchangesOf(p.logger, dataRecords);
    switch (p.kind) {
    case FaultClass::clean:
    case FaultClass::count: break;
    case FaultClass::transient: addLineFaults(d, p, d.between(1, 4), ex.total); break;
    case FaultClass::burst: {
        // A dropped answer makes the client repeat the request, and the repeat takes the next
        // number. Five numbers in a row therefore use up all attempts of one request, even when k
        // is the last exchange.
        const int k = d.between(1, ex.total);
        for (int i = 0; i < 5; ++i)
            p.faults.dropAt.push_back(k + i);
        p.detail += " drops@" + std::to_string(k) + "..+4";
        break;
    }
    case FaultClass::errorFlag: {
        // Only frames carry the flag: one of the identify answers.
        const int frames = ex.firstLine; // those before the first line, and the last exchange
        int k = d.between(1, frames);
        // With firstLine 3 the draw is 1 to 3: 1 and 2 are the identifies at the start, and 3
        // stands for the final one and is moved to ex.total.
        if (k == frames)
            k = ex.total;
        p.faults.errorFlagAt.push_back(k);
        p.detail += " error-flag@" + std::to_string(k);
        break;
    }
    case FaultClass::readbackOnce:
    case FaultClass::readbackAlways:
        // Counts data records and not exchanges, so dataRecords must be at least 1 for the draw to
        // have a range.
        p.logger.readbackDiffAt = d.between(1, dataRecords);
        p.logger.readbackDiffAlways = p.kind == FaultClass::readbackAlways;
        p.detail += " readback-diff@" + std::to_string(p.logger.readbackDiffAt);
        break;
    case FaultClass::hangup: {
        const int k = d.between(1, ex.total - 1); // before the last answer, so the run sees it
        if (d.chance(0.5))
            p.faults.hangupAfter = k;
        else
            p.faults.hangupMidAt = k;
        p.detail += (p.faults.hangupAfter ? " hangup-after@" : " hangup-mid@") + std::to_string(k);
        break;
    }
    case FaultClass::stayInApplication: p.logger.stayInApplication = true; break;
    case FaultClass::formatBusy:
        p.formatMemory = true;
        p.logger.busyPolls = d.chance(0.85) ? d.between(0, 3) : d.between(4, 19);
        p.detail += " busy-polls=" + std::to_string(p.logger.busyPolls);
        break;
    case FaultClass::formatStuck:
        p.formatMemory = true;
        p.logger.stuckFormatBlock = d.between(0, 1023);
        p.detail += " stuck-block=" + std::to_string(p.logger.stuckFormatBlock);
        break;
    case FaultClass::cancel:
        // Real time, so the cancel can come after the run has ended; done is accepted for that
        // reason.
        p.cancelAfterMs = d.between(0, 80);
        p.detail += " cancel-after=" + std::to_string(p.cancelAfterMs) + "ms";
        break;
    case FaultClass::noise: {
        const int percent = d.between(1, 5);
        p.faults.dropProbability = percent / 100.0;
        p.detail += " drop-probability=" + std::to_string(percent) + "%";
        break;
    }
    case FaultClass::delay: {
        const int k = d.between(1, ex.total);
        const int timeout = ex.timeoutMs(k);
        // Starting at 0 forces a first draw, and draws within 25 ms of the time-out are thrown
        // away. What stays is 26 to 80 ms to either side: for the erase, with 213 ms, that is 133
        // to 187 ms or 239 to 293 ms.
        int offset = 0;
        while (std::abs(offset) <= cDelayUncertainMs)
            offset = d.between(-80, 80);
        p.faults.delayAt.push_back(k);
        p.faults.delayMs = std::max(0, timeout + offset);
        p.detail += " delay@" + std::to_string(k) + "=" + std::to_string(p.faults.delayMs) + "ms(time-out " +
                    std::to_string(timeout) + ")";
        break;
    }
    case FaultClass::mixed:
        addLineFaults(d, p, d.between(2, 6), ex.total);
        if (d.chance(0.3)) {
            // May also name a record-line exchange, which cannot carry the flag, so mixed does not
            // demand the logger error.
            p.faults.errorFlagAt.push_back(d.between(1, ex.total));
            p.detail += " error-flag@" + std::to_string(p.faults.errorFlagAt.back());
        }
        if (d.chance(0.3)) {
            p.faults.hangupAfter = d.between(1, ex.total - 1);
            p.detail += " hangup-after@" + std::to_string(p.faults.hangupAfter);
        }
        if (d.chance(0.3)) {
            p.faults.delayAt.push_back(d.between(1, ex.total));
            // The range spans the read time-outs, 208 to 339 ms, with no margin kept, as mixed
            // accepts the results of a timely and a late answer alike.
            p.faults.delayMs = d.between(150, 400);
            p.detail += " delay@" + std::to_string(p.faults.delayAt.back()) + "=" + std::to_string(p.faults.delayMs);
        }
        break;
    }
}

bool anyUnansweredQuery(const SimState& sim) {
    return std::any_of(sim.requests.begin(), sim.requests.end(), [](const SeenRequest& r) {
        return !r.answered &&
               (r.command.rfind("cBL_DEVICE_INFO", 0) == 0 || r.command.rfind("cBL_READ_MEMORY", 0) == 0);
    });
}

bool is(const Outcome& o, OutcomeKind kind, int32_t code = 0) {
    return o.kind == kind && o.code == code;
}

} // namespace

const char* faultClassName(FaultClass c) {
    switch (c) {
    case FaultClass::clean: return "clean";
    case FaultClass::transient: return "transient";
    case FaultClass::burst: return "burst";
    case FaultClass::errorFlag: return "error-flag";
    case FaultClass::readbackOnce: return "readback-once";
    case FaultClass::readbackAlways: return "readback-always";
    case FaultClass::hangup: return "hang-up";
    case FaultClass::stayInApplication: return "stay-in-app";
    case FaultClass::formatBusy: return "format-busy";
    case FaultClass::formatStuck: return "format-stuck";
    case FaultClass::cancel: return "cancel";
    case FaultClass::noise: return "noise";
    case FaultClass::delay: return "delay";
    case FaultClass::mixed: return "mixed";
    case FaultClass::count: break;
    }
    return "?";
}

FaultPlan drawPlan(uint32_t seed, int dataRecords, uint32_t infoBlockAddress) {
    Draw d(seed);
    FaultPlan p;
    p.seed = seed;
    p.kind = drawClass(d);
    p.logger.infoBlockAddress = infoBlockAddress;
    p.logger.blClass = d.chance(0.7) ? 0xC802 : 0xC801;
    // A logger that ignores the bootloader entry must be found in its application.
    p.logger.startInBootloader = d.chance(0.2) && p.kind != FaultClass::stayInApplication;
    p.logger.answerFirstIdentify = d.chance(0.3);
    p.faults.seed = seed;
    // Needs the logger settings above: startInBootloader shifts the exchange numbers.
    drawFaults(d, p, dataRecords);
    p.detail = std::string(p.logger.blClass == 0xC802 ? "BL3" : "BL2") +
               (p.logger.startInBootloader ? " in-bootloader" : "") +
               (p.logger.answerFirstIdentify ? " quick-bootloader" : "") + p.detail;
    return p;
}

std::string describe(const Outcome& o) {
    switch (o.kind) {
    case OutcomeKind::done: return "done after " + std::to_string(o.restarts) + " restarts";
    case OutcomeKind::failed: return "failed with " + std::to_string(o.code);
    case OutcomeKind::givenUp: return "given up with " + std::to_string(o.code);
    case OutcomeKind::hang: return "hang";
    }
    return "?";
}

std::optional<std::string> unexpectedOutcome(const FaultPlan& plan, const Outcome& o, const SimState& sim,
                                             int maxRestarts) {
    const bool done = o.kind == OutcomeKind::done;
    bool expected = false;
    switch (plan.kind) {
    // Transient has four faults at most, one fewer than a request has attempts, so even all of
    // them on one request leave a good attempt and no restart.
    case FaultClass::clean:
    case FaultClass::transient:
    case FaultClass::formatBusy: expected = done && o.restarts == 0; break;
    case FaultClass::burst:
        // The device-info and memory queries give up without the communication restart.
        expected =
            (done && o.restarts >= 1) || (is(o, OutcomeKind::failed, cEX_INVALID_ANSWER) && anyUnansweredQuery(sim));
        break;
    case FaultClass::errorFlag: expected = is(o, OutcomeKind::failed, cEX_LOGGER_ERROR); break;
    case FaultClass::readbackOnce: expected = done && o.restarts == 1; break;
    // Every restart erases and meets the same wrong record, so the run must use up all its
    // restarts before it gives up.
    case FaultClass::readbackAlways:
        expected = is(o, OutcomeKind::givenUp, cEX_PROGRAMMING) && o.restarts == maxRestarts;
        break;
    // hungUp ties the port error to the planned hang-up; a port error without one is a violation.
    case FaultClass::hangup: expected = is(o, OutcomeKind::failed, cEX_PORT_IO) && sim.hungUp; break;
    case FaultClass::stayInApplication: expected = is(o, OutcomeKind::failed, cEX_NO_UPDATE); break;
    case FaultClass::formatStuck: expected = is(o, OutcomeKind::failed, cEX_FORMAT_FAILED); break;
    case FaultClass::cancel: expected = is(o, OutcomeKind::failed, cEX_CANCELLED) || done; break;
    // Random drops can hit all five attempts of a request. Which request it is decides the ending:
    // a device-info or memory query fails at once, while others restart and may run out of
    // restarts.
    case FaultClass::noise:
        expected = done || (is(o, OutcomeKind::failed, cEX_INVALID_ANSWER) && anyUnansweredQuery(sim)) ||
                   is(o, OutcomeKind::givenUp, cEX_NO_ANSWER);
        break;
    // A late answer may cost repeats, so the number of restarts is left open, but one delay must
    // not end the run.
    case FaultClass::delay: expected = done; break;
    case FaultClass::mixed: {
        static const std::set<int32_t> failures{cEX_PORT_IO, cEX_LOGGER_ERROR, cEX_INVALID_ANSWER};
        expected = done || (o.kind == OutcomeKind::failed && failures.count(o.code) > 0) ||
                   is(o, OutcomeKind::givenUp, cEX_NO_ANSWER) || is(o, OutcomeKind::givenUp, cEX_PROGRAMMING);
        break;
    }
    case FaultClass::count: break;
    }
    if (expected)
        return std::nullopt;
    return describe(o) + " is not an outcome of " + faultClassName(plan.kind);
}

} // namespace lumbra
