/*
 * Boils a stream of code and value notifications down to facts about the logger, the findings of a
 * verify and one outcome. note() stores each pair as the latest and sorts the value by its code,
 * passing codes it has no case for on to noteVerify(). Flags left by earlier notifications decide
 * which field a class or version word fills, so the order of arrival matters. exitStatus(),
 * outcome() and failureCode() then judge the last pair, unless giveUp() has fixed a failure code,
 * which takes precedence.
 */
#include "operator/RunSummary.h"

#include "engine/BootloaderGenerations.h"
#include "engine/Notify.h"
#include "engine/uExceptions1V0.h"
#include "images/uImages.h"
#include "operator/uNotifyHandler.h"

namespace lumbra {

void RunSummary::note(int32_t code, int32_t value) {
    lastCode_ = code;
    lastValue_ = value;
    switch (code) {
    case cNT_CLASS:
        // One code reports every class word, so the order of these tests settles its meaning:
        // first the restart after a verify, then a bootloader class, then the update. One answer
        // uses up the restart flag.
        if (restartSeen_) {
            logger_.classAfterVerify = value;
            restartSeen_ = false;
        } else if (isBootloaderClass(low16(value))) {
            logger_.bootloaderClass = value;
            versionOf_ = Identity::bootloader;
        } else if (updateSeen_) {
            logger_.classAfterUpdate = value;
            // Without this, a version word arriving next would overwrite the one taken before the
            // update.
            versionOf_ = Identity::none;
        } else {
            logger_.applicationClass = value;
            versionOf_ = Identity::application;
        }
        break;
    case cNT_VERSION:
        if (versionOf_ == Identity::application)
            logger_.applicationVersion = value;
        else if (versionOf_ == Identity::bootloader)
            logger_.bootloaderVersion = value;
        break;
    case cNT_PLATFORM: logger_.platform = value; break;
    case cNT_PRINT: logger_.print = value; break;
    case cNT_INFO: logger_.info = value; break;
    case cNT_UPDATE_CLASS: logger_.updateClass = value; break;
    case cNT_UPDATE:
        updateSeen_ = true;
        imageSource_ = gImageIndex.load();
        break;
    case cNT_COMM_RETRY: verify_.reset(); [[fallthrough]]; // the next run compares again
    case cNT_DONE:
    case cNT_ERROR:
        updateSeen_ = false; // a restart identifies the logger again
        restartSeen_ = false;
        break;
    default: noteVerify(code, value); break;
    }
}

void RunSummary::noteVerify(int32_t code, int32_t value) {
    if (code == cNT_RESTART_APPLICATION) {
        restartSeen_ = true;
        return;
    }
    if (code == cNT_VERIFY) {
        verify_ = VerifyFacts{};
        imageSource_ = gImageIndex.load();
        return;
    }
    // Lets only the block codes through, so the default below takes whatever in this range has no
    // case; a code added inside it would overwrite blocksUnreadable.
    if (code < cNT_BLOCK_DIFFERS || code > cNT_BLOCKS_UNREADABLE)
        return;
    VerifyFacts& facts = verify_ ? *verify_ : verify_.emplace();
    switch (code) {
    case cNT_BLOCK_DIFFERS: facts.firstDiffering.push_back(value); break;
    case cNT_BLOCK_UNREADABLE: facts.firstUnreadable.push_back(value); break;
    case cNT_BLOCKS_READ: facts.blocksRead = value; break;
    case cNT_BLOCKS_DIFFER: facts.blocksDiffering = value; break;
    default: facts.blocksUnreadable = value; break;
    }
}

void RunSummary::giveUp() {
    // Judges by the last notification, so it must run before another one is noted.
    givenUpWith_ = lastCode_ == cNT_COMM_RETRY ? cEX_NO_ANSWER : cEX_PROGRAMMING;
}

int RunSummary::exitStatus() const {
    if (givenUpWith_)
        return failureExitStatus(*givenUpWith_);
    if (lastCode_ == cNT_DONE)
        return cExitDone;
    if (lastCode_ == cNT_ERROR && isKnownFailure(lastValue_))
        return failureExitStatus(lastValue_);
    return cExitFatal;
}

RunOutcome RunSummary::outcome() const {
    if (givenUpWith_)
        return RunOutcome::givenUp;
    if (lastCode_ == cNT_DONE)
        return RunOutcome::completed;
    // Has to sort the cases as exitStatus() does, or a run's outcome and exit code would disagree.
    if (lastCode_ != cNT_ERROR || !isKnownFailure(lastValue_))
        return RunOutcome::fatal;
    return isCancelFailure(lastValue_) ? RunOutcome::cancelled : RunOutcome::failed;
}

std::optional<int32_t> RunSummary::failureCode() const {
    if (outcome() == RunOutcome::completed)
        return std::nullopt;
    return givenUpWith_ ? *givenUpWith_ : lastValue_;
}

const char* outcomeName(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::completed: return "completed";
    case RunOutcome::failed: return "failed";
    case RunOutcome::cancelled: return "cancelled";
    case RunOutcome::givenUp: return "given up";
    case RunOutcome::fatal: return "fatal";
    }
    return "fatal";
}

} // namespace lumbra
