// JSON text through nlohmann-json: objects keep their members in insertion order, and text
// is read strictly (one value, nothing the JSON grammar does not allow).
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra {

using Json = nlohmann::ordered_json;

// The value, or null when there is none.
template <typename T> Json valueOrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

// value as one line of JSON text. UTF-8 passes through as it is; a byte that is not part of
// a valid UTF-8 sequence becomes U+FFFD, so the line is always valid JSON.
inline std::string jsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The value of text (white space around it allowed); nothing when text is not exactly one
// valid JSON value.
inline std::optional<Json> parseJson(std::string_view text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// The member key of an object as text: a string as it is, anything else (a number, null, a
// missing member, no object at all) empty.
inline std::string jsonString(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The member key of an object as a number; nothing when it is missing or no number.
inline std::optional<double> jsonNumber(const Json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? std::optional<double>(it->get<double>()) : std::nullopt;
}

} // namespace lumbra
