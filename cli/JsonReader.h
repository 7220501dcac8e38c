// Reading JSON text: the station reads its workers' events with it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JsonValue {
public:
    enum class Kind { null, boolean, number, string, array, object };

    // The value of text (one JSON value, white space around it allowed); nothing when the
    // text is not valid JSON.
    static std::optional<JsonValue> parse(std::string_view text);

    Kind kind() const { return kind_; }
    // A member of an object; nullptr when there is none or this is no object.
    const JsonValue* find(std::string_view key) const;
    // The member's string or number; nothing when missing or of another kind.
    std::optional<std::string> text(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    // The member as the text a table shows: a string as it is, a number without a
    // needless fraction, anything else empty.
    std::string shown(std::string_view key) const;

private:
    friend class JsonParser;
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<JsonValue> items_;
    std::vector<std::pair<std::string, JsonValue>> members_;
};
