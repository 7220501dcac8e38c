// Minimal JSON text building for the updater's machine-readable output.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

// text as a JSON string literal, quotes included. Valid UTF-8 passes through; a byte
// that is not part of a valid UTF-8 sequence becomes U+FFFD, so the result is always
// valid JSON.
std::string jsonString(std::string_view text);

// ISO 8601 date and time with the offset from UTC: "2026-12-15T10:23:44+01:00".
std::string isoTimestamp(const std::tm& local);

// Builds one JSON object, member by member, in insertion order.
class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string_view value);
    JsonObject& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
    JsonObject& add(std::string_view key, long long value);
    JsonObject& add(std::string_view key, int value) { return add(key, static_cast<long long>(value)); }
    JsonObject& add(std::string_view key, double value);
    JsonObject& add(std::string_view key, bool value);
    JsonObject& addNull(std::string_view key);
    // value must already be JSON text (a nested object).
    JsonObject& addRaw(std::string_view key, std::string_view json);
    std::string str() const { return text_ + "}"; }

private:
    void key(std::string_view name);
    std::string text_ = "{";
};
