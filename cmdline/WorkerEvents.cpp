/*
 * Turns event structs into JSON and back and describes their schema, all from one set of tables.
 * Each fieldsOf overload lists a struct's members with their keys, and forEachKey hands the rows
 * to a function. eventJson writes through objectJson and fieldJson, readJsonEvent reads through
 * readObject, readField and fieldValue, and jsonEventSchema collects through fieldsInfo. kindOf
 * sorts the member types into kinds at compile time; for a struct member these paths call
 * themselves to handle the nested object.
 */
#include "cmdline/WorkerEvents.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lumbra {

namespace {

// One row of a table: a member and its key.
template <typename S, typename T> struct Key {
    const char* name;
    // A pointer to member, so the same row serves to read the field of one object and to set it in
    // another.
    JsonField<T> S::*member;
};

// Deduces S and T from the member pointer, so a row follows the member's declared type by itself.
template <typename S, typename T> constexpr Key<S, T> key(const char* name, JsonField<T> S::*member) {
    return {name, member};
}

// The tables: each struct's keys in the order they are written.
// clang-format off

// The logger's identity: in the identity event and in the summary's logger.
template <typename S> constexpr auto identityKeys() {
    return std::tuple{
        key("applicationClass", &S::applicationClass),
        key("applicationClassName", &S::applicationClassName),
        key("applicationVersion", &S::applicationVersion),
        key("bootloaderClass", &S::bootloaderClass),
        key("bootloaderClassName", &S::bootloaderClassName),
        key("bootloaderVersion", &S::bootloaderVersion),
    };
}

// What the summary's and info's image begin with.
template <typename S> constexpr auto imageKeys() {
    // The word class is reserved in C++, so the member is called cls and only the key is "class".
    return std::tuple{
        key("source", &S::source),
        key("name", &S::name),
        key("class", &S::cls),
        key("version", &S::version),
    };
}

// The pointer is never read; its type selects the overload. A member without a row here is neither
// written, read nor described.
constexpr auto fieldsOf(const StartEvent*) {
    return std::tuple{
        key("timestamp", &StartEvent::timestamp),
        key("protocol", &StartEvent::protocol),
        key("program", &StartEvent::program),
        key("version", &StartEvent::version),
        key("command", &StartEvent::command),
        key("port", &StartEvent::port),
        key("latencyTimerMs", &StartEvent::latencyTimerMs),
    };
}

constexpr auto fieldsOf(const ReportLineEvent*) {
    return std::tuple{
        key("time", &ReportLineEvent::time),
        key("timestamp", &ReportLineEvent::timestamp),
        key("text", &ReportLineEvent::text),
    };
}

constexpr auto fieldsOf(const IdentityEvent*) {
    // tuple_cat makes one flat table, with the timestamp ahead of the shared keys.
    return std::tuple_cat(
        std::tuple{key("timestamp", &IdentityEvent::timestamp)},
        identityKeys<IdentityEvent>());
}

constexpr auto fieldsOf(const ProgressEvent*) {
    return std::tuple{
        key("timestamp", &ProgressEvent::timestamp),
        key("percent", &ProgressEvent::percent),
    };
}

constexpr auto fieldsOf(const PortHolderFields*) {
    return std::tuple{
        key("pid", &PortHolderFields::pid),
        key("program", &PortHolderFields::program),
    };
}

constexpr auto fieldsOf(const PortErrorFields*) {
    return std::tuple{
        key("kind", &PortErrorFields::kind),
        key("call", &PortErrorFields::call),
        key("code", &PortErrorFields::code),
        key("osText", &PortErrorFields::osText),
        key("reason", &PortErrorFields::reason),
        key("hint", &PortErrorFields::hint),
        key("devicePath", &PortErrorFields::devicePath),
        key("group", &PortErrorFields::group),
        key("holder", &PortErrorFields::holder),
    };
}

constexpr auto fieldsOf(const SummaryLogger*) {
    return std::tuple_cat(identityKeys<SummaryLogger>(), std::tuple{
        key("platform", &SummaryLogger::platform),
        key("platformName", &SummaryLogger::platformName),
        key("print", &SummaryLogger::print),
        key("printName", &SummaryLogger::printName),
        key("info", &SummaryLogger::info),
        key("updateClass", &SummaryLogger::updateClass),
        key("updateClassName", &SummaryLogger::updateClassName),
        key("classAfterUpdate", &SummaryLogger::classAfterUpdate),
        key("classAfterUpdateName", &SummaryLogger::classAfterUpdateName),
        key("classAfterVerify", &SummaryLogger::classAfterVerify),
        key("classAfterVerifyName", &SummaryLogger::classAfterVerifyName),
    });
}

constexpr auto fieldsOf(const SummaryImage*) {
    return std::tuple_cat(imageKeys<SummaryImage>(), std::tuple{
        key("platform", &SummaryImage::platform),
        key("print", &SummaryImage::print),
        key("bootloader", &SummaryImage::bootloader),
        key("bootloaderVersion", &SummaryImage::bootloaderVersion),
        key("date", &SummaryImage::date),
    });
}

constexpr auto fieldsOf(const VerifyCounts*) {
    return std::tuple{
        key("blocksRead", &VerifyCounts::blocksRead),
        key("blocksDiffering", &VerifyCounts::blocksDiffering),
        key("blocksUnreadable", &VerifyCounts::blocksUnreadable),
        key("firstDiffering", &VerifyCounts::firstDiffering),
        key("firstUnreadable", &VerifyCounts::firstUnreadable),
    };
}

constexpr auto fieldsOf(const SummaryEvent*) {
    // portError, logger, image and verify are structs with tables of their own, so each is written
    // as a nested object or null.
    return std::tuple{
        key("timestamp", &SummaryEvent::timestamp),
        key("outcome", &SummaryEvent::outcome),
        key("exitStatus", &SummaryEvent::exitStatus),
        key("failureCode", &SummaryEvent::failureCode),
        key("portError", &SummaryEvent::portError),
        key("status", &SummaryEvent::status),
        key("logger", &SummaryEvent::logger),
        key("image", &SummaryEvent::image),
        key("verify", &SummaryEvent::verify),
        key("restarts", &SummaryEvent::restarts),
        key("durationSeconds", &SummaryEvent::durationSeconds),
        key("protocol", &SummaryEvent::protocol),
        key("result", &SummaryEvent::result),
    };
}

constexpr auto fieldsOf(const InfoLogger*) {
    return std::tuple{
        key("running", &InfoLogger::running),
        key("class", &InfoLogger::cls),
        key("className", &InfoLogger::className),
        key("version", &InfoLogger::version),
    };
}

constexpr auto fieldsOf(const InfoImage*) {
    return imageKeys<InfoImage>();
}

constexpr auto fieldsOf(const InfoEvent*) {
    return std::tuple{
        key("timestamp", &InfoEvent::timestamp),
        key("port", &InfoEvent::port),
        key("outcome", &InfoEvent::outcome),
        key("exitStatus", &InfoEvent::exitStatus),
        key("failureCode", &InfoEvent::failureCode),
        key("portError", &InfoEvent::portError),
        key("logger", &InfoEvent::logger),
        key("image", &InfoEvent::image),
        key("comparison", &InfoEvent::comparison),
    };
}

constexpr auto fieldsOf(const PortEvent*) {
    return std::tuple{
        key("windowName", &PortEvent::windowName),
        key("devicePath", &PortEvent::devicePath),
        key("driver", &PortEvent::driver),
        key("vendorId", &PortEvent::vendorId),
        key("productId", &PortEvent::productId),
        key("serialNumber", &PortEvent::serialNumber),
        key("product", &PortEvent::product),
        key("mayOpen", &PortEvent::mayOpen),
        key("inUse", &PortEvent::inUse),
        key("holder", &PortEvent::holder),
        key("latencyTimerMs", &PortEvent::latencyTimerMs),
    };
}
// clang-format on

// Calls f(row) for each row of S's table.
template <typename S, typename F> void forEachKey(F&& f) {
    // The fold over the comma operator calls f in table order. Rows differ in type, so f has to be
    // generic.
    std::apply([&](const auto&... row) { (f(row), ...); }, fieldsOf(static_cast<const S*>(nullptr)));
}

// bool is tested before the integral types because std::is_integral_v<bool> is true and a flag
// would pass as a whole number. A type that matches no branch counts as an object and needs a
// fieldsOf overload, so a new plain type needs a branch here.
template <typename T> constexpr JsonKind kindOf() {
    if constexpr (std::is_same_v<T, std::string>)
        return JsonKind::text;
    else if constexpr (std::is_same_v<T, bool>)
        return JsonKind::flag;
    else if constexpr (std::is_integral_v<T>)
        return JsonKind::wholeNumber;
    else if constexpr (std::is_floating_point_v<T>)
        return JsonKind::number;
    else if constexpr (std::is_same_v<T, std::vector<int32_t>>)
        return JsonKind::wholeNumbers;
    else
        return JsonKind::object;
}

// Writing: null for a field without a value.

template <typename S> Json objectJson(const S& fields, Json object = Json::object());

template <typename T> Json fieldJson(const JsonField<T>& field) {
    if (!field)
        return Json();
    // if constexpr keeps objectJson from being instantiated for strings, numbers and lists, which
    // have no table.
    if constexpr (kindOf<T>() == JsonKind::object)
        return objectJson(*field);
    else
        return Json(*field);
}

// Adds to the object passed in, so the type set by typedJson is kept; nested structs start from
// the empty default.
template <typename S> Json objectJson(const S& fields, Json object) {
    forEachKey<S>([&](const auto& row) { object[row.name] = fieldJson(fields.*row.member); });
    return object;
}

Json typedJson(const char* type) {
    Json object = Json::object();
    object["type"] = type;
    return object;
}

// Reading: no value for a missing field, null, or a value of another kind.

template <typename S> S readObject(const Json& object);

// A whole number in T's range, also when written with a fraction of zero.
template <typename T> std::optional<T> wholeNumber(const Json& value) {
    using Limits = std::numeric_limits<T>;
    // This test comes first because is_number_integer is also true for unsigned numbers:
    // 18446744073709551615 read as int64_t would turn into -1 and pass the range check.
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        return n <= static_cast<uint64_t>(Limits::max()) ? std::optional<T>(static_cast<T>(n)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<int64_t>();
        return n >= Limits::min() && n <= Limits::max() ? std::optional<T>(static_cast<T>(n)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double n = value.get<double>();
        // The maximum of int64_t has no exact double and would round up to 2^63, so the limit is
        // max + 1 and is itself excluded. T must be signed: an unsigned minimum of 0 would make
        // the bound 0.
        const double bound = -static_cast<double>(Limits::min()); // max + 1, exact in a double
        // For int32_t, 5.0 gives 5, 5.5 fails the trunc test and 2147483648.0 fails the bound. The
        // range is checked before the cast, which is undefined for a value that does not fit.
        return std::trunc(n) == n && n >= -bound && n < bound ? std::optional<T>(static_cast<T>(n)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<int32_t>> wholeNumbers(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<int32_t> numbers;
    for (const Json& element : value) {
        const auto n = wholeNumber<int32_t>(element);
        // One bad element drops the whole list, so a reader never gets a shortened one. An empty
        // array gives an empty list, which is not the same as no value.
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    return numbers;
}

template <typename T> JsonField<T> fieldValue(const Json& value) {
    // Each get runs only after its type test, so a value of the wrong kind gives no value instead
    // of an exception. A number field also takes integers: 3 is read as 3.0, but the string "3" is
    // not.
    constexpr JsonKind kind = kindOf<T>();
    if constexpr (kind == JsonKind::text)
        return value.is_string() ? JsonField<T>(value.get<std::string>()) : std::nullopt;
    else if constexpr (kind == JsonKind::flag)
        return value.is_boolean() ? JsonField<T>(value.get<bool>()) : std::nullopt;
    else if constexpr (kind == JsonKind::wholeNumber)
        return wholeNumber<T>(value);
    else if constexpr (kind == JsonKind::number)
        return value.is_number() ? JsonField<T>(value.get<double>()) : std::nullopt;
    else if constexpr (kind == JsonKind::wholeNumbers)
        return wholeNumbers(value);
    else
        return value.is_object() ? JsonField<T>(readObject<T>(value)) : std::nullopt;
}

template <typename T> void readField(const Json& object, const char* name, JsonField<T>& field) {
    const auto it = object.find(name);
    // Assigns in both cases, so nothing that field held before can remain.
    field = it != object.end() ? fieldValue<T>(*it) : std::nullopt;
}

template <typename S> S readObject(const Json& object) {
    S fields;
    // Goes by the table, not by the object's keys: an object with no known key gives a struct
    // without values, not a failure.
    forEachKey<S>([&](const auto& row) { readField(object, row.name, fields.*row.member); });
    return fields;
}

template <typename F, std::size_t... i> void forEachEventType(F& f, std::index_sequence<i...>) {
    (f(std::variant_alternative_t<i, JsonEvent>{}), ...);
}

// Calls f(E{}) for each event type E.
template <typename F> void forEachEventType(F&& f) {
    // The indexes run from 0 to the variant's size less one, so a type added to JsonEvent joins
    // the reading and the schema without a change here.
    forEachEventType(f, std::make_index_sequence<std::variant_size_v<JsonEvent>>{});
}

// The schema's description.

template <typename S> std::vector<JsonFieldInfo> fieldsInfo();

template <typename S, typename T> JsonFieldInfo fieldInfo(const Key<S, T>& row) {
    // Descends into nested structs, as from SummaryEvent to portError to holder, and ends there
    // because pid and program are plain. std::optional stores its value in place, so no struct can
    // contain itself.
    if constexpr (kindOf<T>() == JsonKind::object)
        return {row.name, JsonKind::object, fieldsInfo<T>()};
    else
        return {row.name, kindOf<T>(), {}};
}

template <typename S> std::vector<JsonFieldInfo> fieldsInfo() {
    std::vector<JsonFieldInfo> fields;
    forEachKey<S>([&](const auto& row) { fields.push_back(fieldInfo(row)); });
    return fields;
}

} // namespace

Json eventJson(const JsonEvent& event) {
    // visit passes the event as its actual struct, which selects both its table and its cType.
    return std::visit([](const auto& e) { return objectJson(e, typedJson(e.cType)); }, event);
}

Json ifOlderSummaryJson(const InfoEvent& event) {
    // Read back by its type, this becomes a SummaryEvent: shared keys such as outcome and
    // exitStatus are filled, comparison is dropped and protocol has no value. A logger object
    // keeps none of its values, since its keys here differ from SummaryLogger's.
    return objectJson(event, typedJson(SummaryEvent::cType));
}

std::optional<JsonEvent> readJsonEvent(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    const std::string type = jsonString(object, "type");
    std::optional<JsonEvent> event;
    // The cType texts must differ: each type is tried, and with two equal ones the later would
    // overwrite the earlier. With no match, event stays empty.
    forEachEventType([&](auto blank) {
        if (type == blank.cType)
            event = readObject<decltype(blank)>(object);
    });
    return event;
}

std::vector<JsonEventInfo> jsonEventSchema() {
    std::vector<JsonEventInfo> events;
    // blank serves only for its type and cType, so the schema needs no real event; the order is
    // that of JsonEvent's alternatives.
    forEachEventType([&](auto blank) { events.push_back({blank.cType, fieldsInfo<decltype(blank)>()}); });
    return events;
}

} // namespace lumbra
