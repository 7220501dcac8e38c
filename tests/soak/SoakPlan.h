// What goes wrong in one soak session, drawn from a seed, and which outcomes each kind of
// fault may lead to. Exchanges are the requests the simulated logger answers, from 1.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "sim/SimConfig.h"
#include "sim/SimEngine.h"

namespace lumbra {

enum class FaultClass {
    clean,             // nothing
    transient,         // up to four dropped, damaged or short answers
    burst,             // five dropped answers in a row: one request fails all its attempts
    errorFlag,         // an answer frame carries the logger's error flag
    readbackOnce,      // one record reads back wrong after the first erase
    readbackAlways,    // one record reads back wrong after every erase
    hangup,            // the line hangs up after an answer or in the middle of one
    stayInApplication, // the logger ignores the bootloader entry
    formatBusy,        // format blocks report busy for up to 19 polls
    formatStuck,       // one format block never reports done
    cancel,            // the operator cancels at a random moment
    noise,             // every answer is dropped with a small probability
    delay,             // one answer arrives close before or after its read time-out
    mixed,             // several line faults, an error flag or a hang-up together
    count
};

const char* faultClassName(FaultClass c);

struct FaultPlan {
    uint32_t seed = 0;
    FaultClass kind = FaultClass::clean;
    LoggerConfig logger;
    FaultConfig faults;
    bool formatMemory = false;
    int cancelAfterMs = -1; // real time after the start; -1: no cancel
    std::string detail;     // the drawn parameters, for the report of a violation
};

// infoBlockAddress: where the simulated logger keeps its class (for its platform).
FaultPlan drawPlan(uint32_t seed, int dataRecords, uint32_t infoBlockAddress);

enum class OutcomeKind { done, failed, givenUp, hang };

struct Outcome {
    OutcomeKind kind = OutcomeKind::hang;
    int32_t code = 0; // failure code of Failed and GivenUp
    int restarts = 0;
};

std::string describe(const Outcome& outcome);

// Why the outcome cannot follow from the plan's faults; nothing when it can.
std::optional<std::string> unexpectedOutcome(const FaultPlan& plan, const Outcome& outcome, const SimState& sim,
                                             int maxRestarts);

} // namespace lumbra
