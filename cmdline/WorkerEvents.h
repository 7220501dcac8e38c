// The updater's JSON events (--json), one object per line, its kind in "type": each event is
// a struct, and one table per struct (WorkerEvents.cpp) gives every member its key, in the
// order written. The updater writes its events and the station reads its workers' events
// through these tables, so the two cannot name a field differently.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/JsonText.h"

namespace lumbra {

// Raised when an event or a field changes its meaning; added events and fields keep it.
constexpr int cJsonProtocolVersion = 1;

// Every field is optional: the writer writes null for a field without a value, and a reader
// gets no value for a field that is missing, null or of another type. The members start
// without a value ({}), so that an event names only the fields it has.
template <typename T> using JsonField = std::optional<T>;

// text, or no value when it is empty.
inline JsonField<std::string> textOrNone(const std::string& text) {
    return text.empty() ? std::nullopt : JsonField<std::string>(text);
}

// The first event of an update or a verify: who speaks which protocol, which command
// ("update", "verify"), on which port, and the latency timer in ms of the port's converter
// where the system tells it.
struct StartEvent {
    static constexpr const char* cType = "start";
    JsonField<std::string> timestamp{};
    JsonField<int> protocol{};
    JsonField<std::string> program{};
    JsonField<std::string> version{};
    JsonField<std::string> command{};
    JsonField<std::string> port{};
    JsonField<int> latencyTimerMs{};
    bool operator==(const StartEvent&) const = default;
};

// One report line as the report shows it (time hh-nn-ss) with its full time stamp. (Not
// ReportEvent: the Windows headers define that name.)
struct ReportLineEvent {
    static constexpr const char* cType = "report";
    JsonField<std::string> time{};
    JsonField<std::string> timestamp{};
    JsonField<std::string> text{};
    bool operator==(const ReportLineEvent&) const = default;
};

// What is known of the logger's identity: its application's and its bootloader's class
// (the code and its catalogue name) and version.
struct IdentityEvent {
    static constexpr const char* cType = "identity";
    JsonField<std::string> timestamp{};
    JsonField<int32_t> applicationClass{};
    JsonField<std::string> applicationClassName{};
    JsonField<std::string> applicationVersion{};
    JsonField<int32_t> bootloaderClass{};
    JsonField<std::string> bootloaderClassName{};
    JsonField<std::string> bootloaderVersion{};
    bool operator==(const IdentityEvent&) const = default;
};

// The progress of the update in percent.
struct ProgressEvent {
    static constexpr const char* cType = "progress";
    JsonField<std::string> timestamp{};
    JsonField<int> percent{};
    bool operator==(const ProgressEvent&) const = default;
};

// The process that holds a port open.
struct PortHolderFields {
    JsonField<int64_t> pid{};
    JsonField<std::string> program{};
    bool operator==(const PortHolderFields&) const = default;
};

// Why a port did not open, and what to do about it.
struct PortErrorFields {
    JsonField<std::string> kind{};
    JsonField<std::string> call{};
    JsonField<int> code{};
    JsonField<std::string> osText{};
    JsonField<std::string> reason{};
    JsonField<std::string> hint{};
    JsonField<std::string> devicePath{};
    JsonField<std::string> group{};
    JsonField<PortHolderFields> holder{};
    bool operator==(const PortErrorFields&) const = default;
};

// Everything known of the logger: each code with its catalogue name.
struct SummaryLogger {
    JsonField<int32_t> applicationClass{};
    JsonField<std::string> applicationClassName{};
    JsonField<std::string> applicationVersion{};
    JsonField<int32_t> bootloaderClass{};
    JsonField<std::string> bootloaderClassName{};
    JsonField<std::string> bootloaderVersion{};
    JsonField<int32_t> platform{};
    JsonField<std::string> platformName{};
    JsonField<int32_t> print{};
    JsonField<std::string> printName{};
    JsonField<int32_t> info{};
    JsonField<int32_t> updateClass{};
    JsonField<std::string> updateClassName{};
    JsonField<int32_t> classAfterUpdate{};
    JsonField<std::string> classAfterUpdateName{};
    JsonField<int32_t> classAfterVerify{};
    JsonField<std::string> classAfterVerifyName{};
    bool operator==(const SummaryLogger&) const = default;
};

// The header of the image source of the run.
struct SummaryImage {
    JsonField<int32_t> source{};
    JsonField<std::string> name{};
    JsonField<int> cls{}; // "class"
    JsonField<std::string> version{};
    JsonField<int> platform{};
    JsonField<int> print{};
    JsonField<int> bootloader{};
    JsonField<int> bootloaderVersion{};
    JsonField<std::string> date{};
    bool operator==(const SummaryImage&) const = default;
};

// What a verify found: the blocks read, differing and unreadable, and the addresses of the
// first few of the latter two.
struct VerifyCounts {
    JsonField<int32_t> blocksRead{};
    JsonField<int32_t> blocksDiffering{};
    JsonField<int32_t> blocksUnreadable{};
    JsonField<std::vector<int32_t>> firstDiffering{};
    JsonField<std::vector<int32_t>> firstUnreadable{};
    bool operator==(const VerifyCounts&) const = default;
};

// The last event of an update or a verify.
struct SummaryEvent {
    static constexpr const char* cType = "summary";
    JsonField<std::string> timestamp{};
    JsonField<std::string> outcome{};
    JsonField<int> exitStatus{};
    JsonField<int> failureCode{};
    JsonField<PortErrorFields> portError{};
    JsonField<std::string> status{};
    JsonField<SummaryLogger> logger{};
    JsonField<SummaryImage> image{};
    JsonField<VerifyCounts> verify{};
    JsonField<int> restarts{};
    JsonField<double> durationSeconds{}; // to the millisecond
    JsonField<int> protocol{};
    JsonField<std::string> result{};
    bool operator==(const SummaryEvent&) const = default;
};

// The logger as info identified it.
struct InfoLogger {
    JsonField<std::string> running{}; // "application", "bootloader"
    JsonField<int> cls{};             // "class"
    JsonField<std::string> className{};
    JsonField<std::string> version{};
    bool operator==(const InfoLogger&) const = default;
};

// The image info compared the logger with.
struct InfoImage {
    JsonField<int32_t> source{};
    JsonField<std::string> name{};
    JsonField<int> cls{}; // "class"
    JsonField<std::string> version{};
    bool operator==(const InfoImage&) const = default;
};

// The one event of info: the logger's identity and how it compares with the image.
struct InfoEvent {
    static constexpr const char* cType = "info";
    JsonField<std::string> timestamp{};
    JsonField<std::string> port{};
    JsonField<std::string> outcome{};
    JsonField<int> exitStatus{};
    JsonField<int> failureCode{};
    JsonField<PortErrorFields> portError{};
    JsonField<InfoLogger> logger{};
    JsonField<InfoImage> image{};
    JsonField<std::string> comparison{};
    bool operator==(const InfoEvent&) const = default;
};

// One port of list.
struct PortEvent {
    static constexpr const char* cType = "port";
    JsonField<std::string> windowName{};
    JsonField<std::string> devicePath{};
    JsonField<std::string> driver{};
    JsonField<std::string> vendorId{};
    JsonField<std::string> productId{};
    JsonField<std::string> serialNumber{};
    JsonField<std::string> product{};
    JsonField<bool> mayOpen{};
    JsonField<bool> inUse{};
    JsonField<std::string> holder{};
    JsonField<int> latencyTimerMs{};
    bool operator==(const PortEvent&) const = default;
};

using JsonEvent =
    std::variant<StartEvent, ReportLineEvent, IdentityEvent, ProgressEvent, SummaryEvent, InfoEvent, PortEvent>;

// The event as a JSON object: its type, then its fields in the table's order.
Json eventJson(const JsonEvent& event);
// The summary of --if-older when it skips or fails: the fields of info under the summary's type.
Json ifOlderSummaryJson(const InfoEvent& event);

// The event of a JSON object by its type; nothing for an object of another type and for
// anything that is no object. Fields that the event does not know are passed over.
std::optional<JsonEvent> readJsonEvent(const Json& object);

// The schema itself, for checking its description: each event's type and its fields' keys in
// order, an object's fields with it.
enum class JsonKind { text, wholeNumber, number, flag, wholeNumbers, object };
struct JsonFieldInfo {
    std::string key;
    JsonKind kind;
    std::vector<JsonFieldInfo> fields; // an object's
};
struct JsonEventInfo {
    std::string type;
    std::vector<JsonFieldInfo> fields;
};
std::vector<JsonEventInfo> jsonEventSchema();

} // namespace lumbra
