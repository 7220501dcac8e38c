#include "cli/CliCommands.h"

#include "cli/Json.h"
#include "cli/LoggerIdentity.h"
#include "cli/PortFacts.h"
#include "cli/PortHint.h"
#include "engine/Clock.h"
#include "engine/uExceptions1V0.h"
#include "images/uImages.h"
#include "ui/uNotifyHandler.h"
#include "ui/uPortList.h"

namespace {

constexpr const char* cProgram = "lumbra-update-cli";

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

std::string usbId(const SerialPortEntry& entry) {
    return entry.vendorId.empty() ? std::string() : entry.vendorId + ":" + entry.productId;
}

std::string holderText(const PortHolder& holder) {
    return holder.program + " (pid " + std::to_string(holder.pid) + ")";
}

std::string inUseText(const PortFacts& facts) {
    if (!facts.holders.empty())
        return "yes, " + holderText(facts.holders.front());
    return facts.holdersHidden ? "unknown" : "no";
}

void addText(JsonObject& object, std::string_view key, const std::string& text) {
    if (text.empty())
        object.addNull(key);
    else
        object.add(key, text);
}

std::string listJson(const SerialPortEntry& entry, const PortFacts& facts) {
    JsonObject object;
    object.add("type", "port");
    addText(object, "windowName", offeredInPortList(entry) ? entry.portName : "");
    object.add("devicePath", facts.devicePath);
    addText(object, "driver", entry.driver);
    addText(object, "vendorId", entry.vendorId);
    addText(object, "productId", entry.productId);
    addText(object, "serialNumber", entry.serialNumber);
    addText(object, "product", entry.product);
    object.add("mayOpen", facts.exists && facts.mayOpen);
    if (!facts.holders.empty())
        object.add("inUse", true);
    else if (facts.holdersHidden)
        object.addNull("inUse");
    else
        object.add("inUse", false);
    if (facts.holders.empty())
        object.addNull("holder");
    else
        object.add("holder", facts.holders.front().program);
    return object.str();
}

std::string listLine(const SerialPortEntry& entry, const PortFacts& facts) {
    const std::string product = entry.product.empty() ? "-" : "\"" + entry.product + "\"";
    return (offeredInPortList(entry) ? entry.portName : "-") + "  " + facts.devicePath +
           "  driver=" + orDash(entry.driver) + "  usb=" + orDash(usbId(entry)) +
           "  serial=" + orDash(entry.serialNumber) + "  product=" + product +
           "  access=" + (facts.exists && facts.mayOpen ? "yes" : "no") + "  in-use=" + inUseText(facts);
}

std::string identityText(const LoggerIdentity& id) {
    return std::string(id.bootloader ? "bootloader " : "application ") + className(id.cls, cUnknownCode) + " (class " +
           std::to_string(id.cls) + "), version " + versionWordText(id.version);
}

std::string imageText(const TBl3FileHeader& h) {
    return className(h.kest_class, h.kest_print) + " V" + versionWordText(imageVersionWord(h));
}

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
        err << cProgram << ": the logger on \"" << options.port << "\" does not answer\n";
    else
        err << cProgram << ": " << failureMessage(result.status, options.port) << '\n';
    if (result.portError.kind != PortErrorKind::none)
        err << portFailureLine(options.port, result.portError, inspectPort(options.port)) << '\n';
    err << std::flush;
}

std::string identifyJson(const char* type, const CliOptions& options, const IdentifyResult& result,
                         const char* outcome) {
    JsonObject object;
    object.add("type", type)
        .add("timestamp", isoTimestamp(currentClock().localNow()))
        .add("port", options.port)
        .add("outcome", outcome)
        .add("exitStatus", result.status);
    if (result.status == 0)
        object.addNull("failureCode");
    else
        object.add("failureCode", result.status);
    if (result.portError.kind != PortErrorKind::none)
        object.addRaw("portError", portErrorJson(result.portError, inspectPort(options.port)));
    else
        object.addNull("portError");
    if (!result.identity)
        return object.addNull("logger").addNull("image").addNull("comparison").str();
    const LoggerIdentity& id = *result.identity;
    object.addRaw("logger", JsonObject()
                                .add("running", id.bootloader ? "bootloader" : "application")
                                .add("class", static_cast<int>(id.cls))
                                .add("className", className(id.cls, cUnknownCode))
                                .add("version", versionWordText(id.version))
                                .str());
    const int32_t source = comparedImageSource(id);
    const TBl3FileHeader h = getImageHeader(source);
    object.addRaw("image", JsonObject()
                               .add("source", source)
                               .add("name", className(h.kest_class, h.kest_print))
                               .add("class", static_cast<int>(h.kest_class))
                               .add("version", versionWordText(imageVersionWord(h)))
                               .str());
    return object.add("comparison", comparisonName(compareWithImage(id, h))).str();
}

} // namespace

int runList(const CliOptions& options, std::ostream& out) {
    for (const SerialPortEntry& entry : currentPortSource().ports()) {
        if (entry.noHardware)
            continue;
        const PortFacts facts = inspectPort(entry.devicePath.empty() ? entry.portName : entry.devicePath);
        out << (options.json ? listJson(entry, facts) : listLine(entry, facts)) << '\n';
    }
    out << std::flush;
    return 0;
}

int runInfo(const CliOptions& options, std::ostream& out, std::ostream& err) {
    const IdentifyResult result = identifyLogger(options.port);
    if (options.json)
        out << identifyJson("info", options, result, result.status == 0 ? "completed" : "failed") << '\n';
    if (result.status != 0) {
        writeIdentifyFailure(options, result, err);
        return result.status;
    }
    if (!options.json) {
        const TBl3FileHeader h = getImageHeader(comparedImageSource(*result.identity));
        out << "Logger on \"" << options.port << "\": " << identityText(*result.identity) << '\n'
            << "Image " << imageText(h) << ": " << comparisonText(compareWithImage(*result.identity, h)) << '\n';
    }
    out << std::flush;
    return 0;
}

std::optional<int> skipUnlessOlder(const CliOptions& options, std::ostream& out, std::ostream& err) {
    const IdentifyResult result = identifyLogger(options.port);
    if (result.status != 0) {
        if (options.json)
            out << identifyJson("summary", options, result, "failed") << '\n' << std::flush;
        writeIdentifyFailure(options, result, err);
        return result.status;
    }
    const LoggerIdentity& id = *result.identity;
    const TBl3FileHeader h = getImageHeader(comparedImageSource(id));
    const Comparison comparison = compareWithImage(id, h);
    if (comparison != Comparison::same && comparison != Comparison::newer)
        return std::nullopt;
    if (options.json)
        out << identifyJson("summary", options, result, "already up to date") << '\n';
    else
        out << cProgram << ": \"" << options.port << "\": already up to date (" << identityText(id) << "; image "
            << imageText(h) << ")\n";
    out << std::flush;
    return 0;
}
