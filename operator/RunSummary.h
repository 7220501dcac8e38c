// What the worker's notifications told about a run: the logger's identity before and after
// the update, the image chosen, and the last notification, which decides the outcome.
// Every front end reads it from its RunControl.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "link/SerialPort.h"
#include "operator/FailureTable.h"

namespace lumbra {

struct LoggerFacts {
    std::optional<int32_t> applicationClass, applicationVersion;
    std::optional<int32_t> bootloaderClass, bootloaderVersion;
    std::optional<int32_t> platform, print, info, updateClass, classAfterUpdate;
    // What answered the identify after a verify started the application again.
    std::optional<int32_t> classAfterVerify;
};

// What a verify found: blocks read, differing and beyond the bootloader's reach, and the
// memory addresses of the first few of the latter two.
struct VerifyFacts {
    int32_t blocksRead = 0;
    int32_t blocksDiffering = 0;
    int32_t blocksUnreadable = 0;
    std::vector<int32_t> firstDiffering;
    std::vector<int32_t> firstUnreadable;
};

enum class RunOutcome { completed, failed, cancelled, givenUp, fatal };

class RunSummary {
public:
    // Forgets everything (a new run from the start).
    void reset() { *this = RunSummary(); }
    // Takes one notification, before the handler acts on it.
    void note(int32_t code, int32_t value);
    // Marks the run as given up: a restart was due but the restarts were spent.
    void giveUp();
    // Takes one notification of a verify.
    void noteVerify(int32_t code, int32_t value);
    // Keeps why the port could not be opened (before the failure is noted).
    void notePortError(PortError error) { portError_ = std::move(error); }

    const LoggerFacts& logger() const { return logger_; }
    // The image source chosen for the update or the verify, once it began.
    std::optional<int32_t> imageSource() const { return imageSource_; }
    // What the verify found, once it began comparing.
    const std::optional<VerifyFacts>& verify() const { return verify_; }
    int32_t lastCode() const { return lastCode_; }
    int32_t lastValue() const { return lastValue_; }
    std::optional<int32_t> givenUpWith() const { return givenUpWith_; }
    // Why the port of the failed run could not be opened; kind none otherwise.
    const PortError& portError() const { return portError_; }

    // 0 for a completed update, the failure code of a known failure or of a run given up,
    // cExitFatal for anything else.
    int exitStatus() const;
    RunOutcome outcome() const;
    // The failure code of a run that did not complete; nothing for a completed one.
    std::optional<int32_t> failureCode() const;

private:
    // Which identify answer the next version word belongs to.
    enum class Identity { none, application, bootloader };

    LoggerFacts logger_;
    std::optional<int32_t> imageSource_;
    Identity versionOf_ = Identity::none;
    bool updateSeen_ = false;
    bool restartSeen_ = false; // the verify starts the application again
    std::optional<VerifyFacts> verify_;
    int32_t lastCode_ = -1;
    int32_t lastValue_ = 0;
    std::optional<int32_t> givenUpWith_;
    PortError portError_;
};

const char* outcomeName(RunOutcome outcome);

} // namespace lumbra
