/*
 * Fills the event and summary structures of the JSON output from the facts gathered during a run
 * and from image headers. Codes are given as numbers together with their catalogue names, versions
 * as text. A fact that is not known yet stays an empty optional, and so does the name or text
 * derived from it. The identity event takes its fields from summaryLogger, so it words them
 * exactly as the final summary does.
 */
#include "cli/JsonEvents.h"

#include "cli/LoggerIdentity.h"
#include "cmdline/CommandLine.h"
#include "engine/Notify.h"
#include "engine/TimeStamp.h"
#include "images/uFWVersions.h"
#include "images/uImages.h"

namespace lumbra {

namespace {

// Gives className the one-parameter shape that codeName takes as a function pointer; the print is
// passed as unknown, since only the class is at hand.
std::string plainClassName(uint16_t cls) {
    return className(cls, cUnknownCode);
}

// The catalogue name of a code; none while the code is not known.
JsonField<std::string> codeName(const std::optional<int32_t>& code, std::string (*name)(uint16_t)) {
    // The name is looked up with the low 16 bits only, while the numeric field beside it keeps the
    // whole value. The explicit JsonField gives both branches of the conditional a common type.
    return code ? JsonField<std::string>(name(low16(*code))) : std::nullopt;
}

JsonField<std::string> versionText(const std::optional<int32_t>& word) {
    return word ? JsonField<std::string>(versionWordText(*word)) : std::nullopt;
}

} // namespace

StartEvent startEvent(const std::string& command, const std::string& port, const std::tm& now) {
    return {.timestamp = isoTimestamp(now),
            .protocol = cJsonProtocolVersion,
            .program = cCliProgram,
            .version = LUMBRA_VERSION,
            .command = command,
            .port = port};
}

ReportLineEvent reportEvent(const std::string& reportLine, const std::string& text, const std::tm& now) {
    // The report line starts with its time as hh-nn-ss, eight characters such as 10-23-44; a
    // shorter line is taken whole.
    return {.time = reportLine.substr(0, 8), .timestamp = isoTimestamp(now), .text = text};
}

ProgressEvent progressEvent(int percent, const std::tm& now) {
    return {.timestamp = isoTimestamp(now), .percent = percent};
}

IdentityEvent identityEvent(const LoggerFacts& facts, const std::tm& now) {
    const SummaryLogger logger = summaryLogger(facts);
    return {.timestamp = isoTimestamp(now),
            .applicationClass = logger.applicationClass,
            .applicationClassName = logger.applicationClassName,
            .applicationVersion = logger.applicationVersion,
            .bootloaderClass = logger.bootloaderClass,
            .bootloaderClassName = logger.bootloaderClassName,
            .bootloaderVersion = logger.bootloaderVersion};
}

// True when all four fields are equal. Two unknown fields count as equal, an unknown and a known
// one as different, so learning a value is a change. Names need no comparison because they follow
// from the classes; platform and print play no part.
bool sameIdentity(const LoggerFacts& a, const LoggerFacts& b) {
    return a.applicationClass == b.applicationClass && a.applicationVersion == b.applicationVersion &&
           a.bootloaderClass == b.bootloaderClass && a.bootloaderVersion == b.bootloaderVersion;
}

SummaryLogger summaryLogger(const LoggerFacts& facts) {
    // Designated initializers must keep the order in which the structure declares its members, so
    // a new field has to go in at its declared place.
    return {.applicationClass = facts.applicationClass,
            .applicationClassName = codeName(facts.applicationClass, plainClassName),
            .applicationVersion = versionText(facts.applicationVersion),
            .bootloaderClass = facts.bootloaderClass,
            .bootloaderClassName = codeName(facts.bootloaderClass, plainClassName),
            .bootloaderVersion = versionText(facts.bootloaderVersion),
            .platform = facts.platform,
            .platformName = codeName(facts.platform, platformName),
            .print = facts.print,
            .printName = codeName(facts.print, printName),
            .info = facts.info,
            .updateClass = facts.updateClass,
            .updateClassName = codeName(facts.updateClass, plainClassName),
            .classAfterUpdate = facts.classAfterUpdate,
            .classAfterUpdateName = codeName(facts.classAfterUpdate, plainClassName),
            .classAfterVerify = facts.classAfterVerify,
            .classAfterVerifyName = codeName(facts.classAfterVerify, plainClassName)};
}

VerifyCounts verifyCounts(const VerifyFacts& facts) {
    return {.blocksRead = facts.blocksRead,
            .blocksDiffering = facts.blocksDiffering,
            .blocksUnreadable = facts.blocksUnreadable,
            .firstDiffering = facts.firstDiffering,
            .firstUnreadable = facts.firstUnreadable};
}

SummaryImage summaryImage(int32_t source) {
    const TBl3FileHeader h = getImageHeader(source);
    // Unlike the logger's classes, the name here is looked up together with the header's own
    // print.
    return {.source = source,
            .name = className(h.kest_class, h.kest_print),
            .cls = h.kest_class,
            .version = versionWordText(imageVersionWord(h)),
            .platform = h.kest_platform,
            .print = h.kest_print,
            .bootloader = h.kest_bl,
            .bootloaderVersion = h.kest_bl_ver,
            .date = h.kest_date};
}

double roundedSeconds(std::chrono::steady_clock::duration duration) {
    // The cast to milliseconds cuts off the rest: 1.2349 s becomes 1234 ms and then 1.234.
    // Dividing by 1000.0 keeps the fraction.
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) / 1000.0;
}

} // namespace lumbra
