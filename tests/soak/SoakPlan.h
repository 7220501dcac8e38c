// What goes wrong in one soak session, drawn from a seed, and which outcomes each kind of
// fault may lead to. Exchanges are the requests the simulated logger answers, from 1.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "sim/SimConfig.h"
#include "sim/SimEngine.h"

enum class FaultClass {
    Clean,             // nothing
    Transient,         // up to four dropped, damaged or short answers
    Burst,             // five dropped answers in a row: one request fails all its attempts
    ErrorFlag,         // an answer frame carries the logger's error flag
    ReadbackOnce,      // one record reads back wrong after the first erase
    ReadbackAlways,    // one record reads back wrong after every erase
    Hangup,            // the line hangs up after an answer or in the middle of one
    StayInApplication, // the logger ignores the bootloader entry
    FormatBusy,        // format blocks report busy for up to 19 polls
    FormatStuck,       // one format block never reports done
    Cancel,            // the operator cancels at a random moment
    Noise,             // every answer is dropped with a small probability
    Delay,             // one answer arrives close before or after its read time-out
    Mixed,             // several line faults, an error flag or a hang-up together
    Count
};

const char* faultClassName(FaultClass c);

struct FaultPlan {
    uint32_t seed = 0;
    FaultClass kind = FaultClass::Clean;
    LoggerConfig logger;
    FaultConfig faults;
    bool formatMemory = false;
    int cancelAfterMs = -1; // real time after the start; -1: no cancel
    std::string detail;     // the drawn parameters, for the report of a violation
};

// infoBlockAddress: where the simulated logger keeps its class (for its platform).
FaultPlan drawPlan(uint32_t seed, int dataRecords, uint32_t infoBlockAddress);

enum class OutcomeKind { Done, Failed, GivenUp, Hang };

struct Outcome {
    OutcomeKind kind = OutcomeKind::Hang;
    int32_t code = 0; // failure code of Failed and GivenUp
    int restarts = 0;
};

std::string describe(const Outcome& outcome);

// Why the outcome cannot follow from the plan's faults; nothing when it can.
std::optional<std::string> unexpectedOutcome(const FaultPlan& plan, const Outcome& outcome, const SimState& sim,
                                             int maxRestarts);
