/*
 * Carries out the port list, the look at a logger and the check before an --if-older update.
 * runInfo and skipUnlessOlder both start with identifyLogger and end with its status when it
 * fails; otherwise they compare the identity with the header of the image that comparedImageSource
 * picks for it. Results go to out, as text or as JSON built from one identifyEvent, and failure
 * messages go to err. Text from outside passes through shownText on its way into the text lines.
 */
#include "cli/CliCommands.h"

#include "base/OutsideText.h"
#include "cli/JsonEvents.h"
#include "cli/LoggerIdentity.h"
#include "cli/PortFacts.h"
#include "cli/PortHint.h"
#include "cmdline/CommandLine.h"
#include "cmdline/WorkerEvents.h"
#include "engine/Clock.h"
#include "engine/TimeStamp.h"
#include "engine/uExceptions1V0.h"
#include "images/uImages.h"
#include "operator/uNotifyHandler.h"
#include "operator/uPortList.h"

namespace lumbra {

namespace {

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

// The vendor id alone decides: without it the result is empty, which orDash shows as "-". "1234"
// and "ABCD" give "1234:ABCD".
std::string usbId(const SerialPortEntry& entry) {
    return entry.vendorId.empty() ? std::string() : entry.vendorId + ":" + entry.productId;
}

std::string holderText(const PortHolder& holder) {
    return holder.program + " (pid " + std::to_string(holder.pid) + ")";
}

// Names the first holder, even when there are several. With no holder found, holdersHidden makes
// the answer "unknown", as the empty list then does not prove that the port is free.
std::string inUseText(const PortFacts& facts) {
    if (!facts.holders.empty())
        return "yes, " + holderText(facts.holders.front());
    return facts.holdersHidden ? "unknown" : "no";
}

// The same three cases as inUseText, with an empty field in place of "unknown".
JsonField<bool> inUse(const PortFacts& facts) {
    if (!facts.holders.empty())
        return true;
    return facts.holdersHidden ? std::nullopt : JsonField<bool>(false);
}

// The values go in as they are, unlike in listLine: jsonText does the escaping that JSON needs,
// and a second one would change what a script reads. A port that the port list does not offer has
// no windowName.
std::string listJson(const SerialPortEntry& entry, const PortFacts& facts, std::optional<int> latencyMs) {
    return jsonText(eventJson(PortEvent{
        .windowName = textOrNone(offeredInPortList(entry) ? entry.portName : ""),
        .devicePath = facts.devicePath,
        .driver = textOrNone(entry.driver),
        .vendorId = textOrNone(entry.vendorId),
        .productId = textOrNone(entry.productId),
        .serialNumber = textOrNone(entry.serialNumber),
        .product = textOrNone(entry.product),
        .mayOpen = facts.exists && facts.mayOpen,
        .inUse = inUse(facts),
        .holder = facts.holders.empty() ? std::nullopt : JsonField<std::string>(facts.holders.front().program),
        .latencyTimerMs = latencyMs}));
}

std::string latencyText(std::optional<int> latencyMs) {
    return latencyMs ? std::to_string(*latencyMs) + "ms" : "-";
}

// Every value but access came from outside (the system's device names, the converter's
// descriptors, the holder's program name): the whole line is shown escaped.
std::string listLine(const SerialPortEntry& entry, const PortFacts& facts, std::optional<int> latencyMs) {
    // The quotes keep a name with spaces together and set a product called - apart from a missing
    // one, which is a bare dash.
    const std::string product = entry.product.empty() ? "-" : "\"" + entry.product + "\"";
    return shownText((offeredInPortList(entry) ? entry.portName : "-") + "  " + facts.devicePath + "  driver=" +
                     orDash(entry.driver) + "  usb=" + orDash(usbId(entry)) + "  serial=" + orDash(entry.serialNumber) +
                     "  product=" + product + "  access=" + (facts.exists && facts.mayOpen ? "yes" : "no") +
                     "  in-use=" + inUseText(facts) + "  latency=" + latencyText(latencyMs));
}

std::string identityText(const LoggerIdentity& id) {
    return std::string(id.bootloader ? "bootloader " : "application ") + className(id.cls, cUnknownCode) + " (class " +
           std::to_string(id.cls) + "), version " + versionWordText(id.version);
}

std::string imageText(const TBl3FileHeader& h) {
    return className(h.kest_class, h.kest_print) + " V" + versionWordText(imageVersionWord(h));
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when Comparison grows. The empty text after it is for a value outside the enumerators.
const char* comparisonText(Comparison comparison) {
    switch (comparison) {
    case Comparison::older: return "the logger runs an older version; an update installs the image";
    case Comparison::same: return "the logger runs the same version";
    case Comparison::newer: return "the logger runs a newer version";
    case Comparison::otherClass: return "the image is not for the logger's class";
    case Comparison::bootloader: return "the logger is in its bootloader; an update completes it";
    }
    return "";
}

// The failure that ended an identification, on err: its report text and, for a port that
// did not open, the reason with its hint.
void writeIdentifyFailure(const CliOptions& options, const IdentifyResult& result, std::ostream& err) {
    if (result.status == cEX_NO_ANSWER)
        err << cCliProgram << ": the logger on \"" << shownText(options.port) << "\" does not answer\n";
    else
        err << cCliProgram << ": " << failureMessage(result.status, options.port) << '\n';
    // The port is inspected now, after the failed identification, so the hint describes its state
    // at this moment.
    if (result.portError.kind != PortErrorKind::none)
        err << portFailureLine(options.port, result.portError, inspectPort(options.port)) << '\n';
    err << std::flush;
}

// What an identification found: the info event, and the summary of --if-older.
InfoEvent identifyEvent(const CliOptions& options, const IdentifyResult& result, const char* outcome) {
    // failureCode is left empty for status 0, so a reader can tell success by the missing code as
    // well as by exitStatus.
    InfoEvent event{.timestamp = isoTimestamp(currentClock().localNow()),
                    .port = options.port,
                    .outcome = outcome,
                    .exitStatus = result.status,
                    .failureCode = result.status == 0 ? std::nullopt : JsonField<int>(result.status)};
    if (result.portError.kind != PortErrorKind::none)
        event.portError = portErrorFields(result.portError, inspectPort(options.port));
    // An identification that failed before the logger was known ends here: logger, image and
    // comparison stay unset, since the image is chosen by the identity.
    if (!result.identity)
        return event;
    const LoggerIdentity& id = *result.identity;
    event.logger = InfoLogger{.running = id.bootloader ? "bootloader" : "application",
                              .cls = id.cls,
                              .className = className(id.cls, cUnknownCode),
                              .version = versionWordText(id.version)};
    // The summary and the compared header are both taken from this one source, so the image the
    // event names is the one the comparison used.
    const int32_t source = comparedImageSource(id);
    const SummaryImage image = summaryImage(source);
    event.image = InfoImage{.source = image.source, .name = image.name, .cls = image.cls, .version = image.version};
    event.comparison = comparisonName(compareWithImage(id, getImageHeader(source)));
    return event;
}

// Builds on the info event, so the facts about logger and image are gathered in one place for both
// commands.
std::string ifOlderSummaryLine(const CliOptions& options, const IdentifyResult& result, const char* outcome) {
    return jsonText(ifOlderSummaryJson(identifyEvent(options, result, outcome)));
}

} // namespace

// A converter without a port is no port: the list says why on err, in text and JSON alike,
// so that scripts reading the list see ports only.
int runList(const CliOptions& options, std::ostream& out, std::ostream& err) {
    PortSource& source = currentPortSource();
    for (const SerialPortEntry& entry : source.ports()) {
        if (entry.noHardware)
            continue;
        // An entry without a device path is inspected under its port name. The latency timer below
        // is asked for by port name in either case.
        const PortFacts facts = inspectPort(entry.devicePath.empty() ? entry.portName : entry.devicePath);
        const std::optional<int> latencyMs = source.latencyTimer(entry.portName);
        out << (options.json ? listJson(entry, facts, latencyMs) : listLine(entry, facts, latencyMs)) << '\n';
    }
    // Flushed before the first line on err, so that the ports come ahead of the converters when
    // both streams end in the same terminal.
    out << std::flush;
    for (const ClaimedConverter& converter : source.claimedConverters())
        err << cCliProgram << ": " << shownText(claimedConverterText(converter)) << '\n';
    err << std::flush;
    return 0;
}

int runInfo(const CliOptions& options, std::ostream& out, std::ostream& err) {
    const IdentifyResult result = identifyLogger(options.port);
    // Written before the status is examined: in JSON mode a failed identification puts its event
    // on out too, and the message follows on err.
    if (options.json)
        out << jsonText(eventJson(identifyEvent(options, result, result.status == 0 ? "completed" : "failed"))) << '\n';
    if (result.status != 0) {
        writeIdentifyFailure(options, result, err);
        return result.status;
    }
    if (!options.json) {
        // Reached with status 0 only, which has to come with an identity, as it is dereferenced
        // here. The header is fetched once and serves both the text and the comparison.
        const TBl3FileHeader h = getImageHeader(comparedImageSource(*result.identity));
        out << "Logger on \"" << shownText(options.port) << "\": " << identityText(*result.identity) << '\n'
            << "Image " << imageText(h) << ": " << comparisonText(compareWithImage(*result.identity, h)) << '\n';
    }
    out << std::flush;
    return 0;
}

std::optional<int> skipUnlessOlder(const CliOptions& options, std::ostream& out, std::ostream& err) {
    const IdentifyResult result = identifyLogger(options.port);
    if (result.status != 0) {
        // The caller ends with this status and runs no update, so the JSON summary has to be
        // written here.
        if (options.json)
            out << ifOlderSummaryLine(options, result, "failed") << '\n' << std::flush;
        writeIdentifyFailure(options, result, err);
        return result.status;
    }
    const LoggerIdentity& id = *result.identity;
    const TBl3FileHeader h = getImageHeader(comparedImageSource(id));
    const Comparison comparison = compareWithImage(id, h);
    // older, bootloader and otherClass let the update run, and nothing is written for them here.
    // Only same and newer skip it, so a logger ahead of the image is not taken back to it.
    if (comparison != Comparison::same && comparison != Comparison::newer)
        return std::nullopt;
    if (options.json)
        out << ifOlderSummaryLine(options, result, "already up to date") << '\n';
    else
        out << cCliProgram << ": \"" << shownText(options.port) << "\": already up to date (" << identityText(id)
            << "; image " << imageText(h) << ")\n";
    out << std::flush;
    return 0;
}

} // namespace lumbra
