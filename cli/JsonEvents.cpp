#include "cli/JsonEvents.h"

#include "cli/LoggerIdentity.h"
#include "cmdline/CommandLine.h"
#include "engine/Notify.h"
#include "engine/TimeStamp.h"
#include "images/uFWVersions.h"
#include "images/uImages.h"

namespace lumbra {

namespace {

std::string plainClassName(uint16_t cls) {
    return className(cls, cUnknownCode);
}

// The code under key and its catalogue name under key + "Name".
void addCode(Json& object, const std::string& key, const std::optional<int32_t>& value, std::string (*name)(uint16_t)) {
    object[key] = valueOrNull(value);
    object[key + "Name"] = value ? Json(name(low16(*value))) : Json();
}

Json versionJson(const std::optional<int32_t>& word) {
    return word ? Json(versionWordText(*word)) : Json();
}

Json stamped(const char* type, const std::tm& now) {
    return {{"type", type}, {"timestamp", isoTimestamp(now)}};
}

} // namespace

Json startEvent(const std::string& command, const std::string& port, const std::tm& now) {
    Json event = stamped("start", now);
    event["protocol"] = cJsonProtocolVersion;
    event["program"] = cCliProgram;
    event["version"] = LUMBRA_VERSION;
    event["command"] = command;
    event["port"] = port;
    return event;
}

Json reportEvent(const std::string& reportLine, const std::string& text, const std::tm& now) {
    return {{"type", "report"}, {"time", reportLine.substr(0, 8)}, {"timestamp", isoTimestamp(now)}, {"text", text}};
}

Json progressEvent(int percent, const std::tm& now) {
    Json event = stamped("progress", now);
    event["percent"] = percent;
    return event;
}

Json identityEvent(const LoggerFacts& facts, const std::tm& now) {
    Json event = stamped("identity", now);
    addCode(event, "applicationClass", facts.applicationClass, plainClassName);
    event["applicationVersion"] = versionJson(facts.applicationVersion);
    addCode(event, "bootloaderClass", facts.bootloaderClass, plainClassName);
    event["bootloaderVersion"] = versionJson(facts.bootloaderVersion);
    return event;
}

bool sameIdentity(const LoggerFacts& a, const LoggerFacts& b) {
    return a.applicationClass == b.applicationClass && a.applicationVersion == b.applicationVersion &&
           a.bootloaderClass == b.bootloaderClass && a.bootloaderVersion == b.bootloaderVersion;
}

Json loggerJson(const LoggerFacts& facts) {
    Json logger = Json::object();
    addCode(logger, "applicationClass", facts.applicationClass, plainClassName);
    logger["applicationVersion"] = versionJson(facts.applicationVersion);
    addCode(logger, "bootloaderClass", facts.bootloaderClass, plainClassName);
    logger["bootloaderVersion"] = versionJson(facts.bootloaderVersion);
    addCode(logger, "platform", facts.platform, platformName);
    addCode(logger, "print", facts.print, printName);
    logger["info"] = valueOrNull(facts.info);
    addCode(logger, "updateClass", facts.updateClass, plainClassName);
    addCode(logger, "classAfterUpdate", facts.classAfterUpdate, plainClassName);
    addCode(logger, "classAfterVerify", facts.classAfterVerify, plainClassName);
    return logger;
}

Json verifyJson(const VerifyFacts& facts) {
    return {{"blocksRead", facts.blocksRead},
            {"blocksDiffering", facts.blocksDiffering},
            {"blocksUnreadable", facts.blocksUnreadable},
            {"firstDiffering", facts.firstDiffering},
            {"firstUnreadable", facts.firstUnreadable}};
}

Json imageJson(int32_t source) {
    const TBl3FileHeader h = getImageHeader(source);
    return {{"source", source},
            {"name", className(h.kest_class, h.kest_print)},
            {"class", h.kest_class},
            {"version", versionWordText(imageVersionWord(h))},
            {"platform", h.kest_platform},
            {"print", h.kest_print},
            {"bootloader", h.kest_bl},
            {"bootloaderVersion", h.kest_bl_ver},
            {"date", h.kest_date}};
}

double roundedSeconds(std::chrono::steady_clock::duration duration) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) / 1000.0;
}

} // namespace lumbra
