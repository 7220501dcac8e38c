/*
 * Reads one JSON text into a tree of JsonValue and looks up members in it. JsonValue::parse hands
 * the text to JsonParser, whose parseValue chooses by the first character and calls itself again
 * through parseObject and parseArray. The parsing methods share one position that only moves
 * forward. Any failure is passed up as false and ends as nullopt, so a caller never gets a
 * half-read tree. The lookups work on the finished tree and treat a member of the wrong kind like
 * a missing one.
 */
#include "cli/JsonReader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Bounds the recursion, and with it the stack a deeply nested text can use. The outermost value
// has depth 0, so 65 nested arrays are accepted and 66 are not.
constexpr int cMaxDepth = 64;
}

// A recursive-descent parser of one JSON text.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document() {
        JsonValue value;
        if (!parseValue(value, 0))
            return std::nullopt;
        skipSpace();
        // Only white space may follow the value: "{} x" is refused.
        if (pos_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Skips white space and moves past c only if it comes next. On false the white space stays
    // consumed, which does no harm between tokens.
    bool take(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Matches at the current position without skipping white space, as the second half of a
    // surrogate pair needs. Near the end substr returns a shorter piece, which then fails to
    // match.
    bool word(std::string_view w) {
        if (text_.substr(pos_, w.size()) != w)
            return false;
        pos_ += w.size();
        return true;
    }

    bool parseValue(JsonValue& value, int depth) {
        if (depth > cMaxDepth)
            return false;
        skipSpace();
        if (pos_ >= text_.size())
            return false;
        const char c = text_[pos_];
        if (c == '{')
            return parseObject(value, depth);
        if (c == '[')
            return parseArray(value, depth);
        if (c == '"') {
            value.kind_ = JsonValue::Kind::string;
            return parseString(value.string_);
        }
        // Only the letters are compared: in "nullx" the word matches, and the x is then refused by
        // whoever expects a comma, a bracket or the end.
        if (word("null")) {
            value.kind_ = JsonValue::Kind::null;
            return true;
        }
        if (word("true") || word("false")) {
            value.kind_ = JsonValue::Kind::boolean;
            // c was read before word() moved the position, so it still tells true from false.
            value.boolean_ = c == 't';
            return true;
        }
        return parseNumber(value);
    }

    bool parseObject(JsonValue& value, int depth) {
        value.kind_ = JsonValue::Kind::object;
        ++pos_;
        if (take('}'))
            return true;
        // Each comma must be followed by another member, so {"a":1,} fails, while {} has already
        // returned above.
        do {
            skipSpace();
            std::string key;
            JsonValue member;
            if (pos_ >= text_.size() || text_[pos_] != '"' || !parseString(key) || !take(':') ||
                !parseValue(member, depth + 1))
                return false;
            // Members keep their order in the text, and a repeated key is stored again; find()
            // returns the first.
            value.members_.emplace_back(std::move(key), std::move(member));
        } while (take(','));
        return take('}');
    }

    bool parseArray(JsonValue& value, int depth) {
        value.kind_ = JsonValue::Kind::array;
        ++pos_;
        if (take(']'))
            return true;
        do {
            JsonValue item;
            if (!parseValue(item, depth + 1))
                return false;
            value.items_.push_back(std::move(item));
        } while (take(','));
        return take(']');
    }

    bool parseNumber(JsonValue& value) {
        const size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-')
            ++pos_;
        const auto digits = [&] {
            const size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                ++pos_;
            return pos_ > from;
        };
        if (!digits())
            return false;
        // The comma operator steps over the point before digits are demanded, so "1." fails and
        // "1.5" passes.
        if (pos_ < text_.size() && text_[pos_] == '.' && (++pos_, !digits()))
            return false;
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            if (!digits())
                return false;
        }
        value.kind_ = JsonValue::Kind::number;
        // The view is not null-terminated, so strtod gets a string copy of just the number.
        value.number_ = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
        return true;
    }

    bool hex4(unsigned& code) {
        // Checked once here, so the loop can read four characters without testing for the end.
        if (pos_ + 4 > text_.size())
            return false;
        code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // The size of the code decides the number of bytes: U+00E9 gives C3 A9. Surrogates do not
    // arrive here, because escape() has joined or refused them.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    bool escape(std::string& out) {
        if (pos_ >= text_.size())
            return false;
        const char c = text_[pos_++];
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        unsigned code = 0;
        if (!hex4(code))
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            // A low half without a high one before it is no character.
            return false;
        }
        appendUtf8(out, code);
        return true;
    }

    bool parseString(std::string& out) {
        ++pos_; // the opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            // Control characters must be escaped inside a string. The cast keeps bytes from 0x80
            // up from counting as negative where char is signed.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
                out += c;
            else if (!escape(out))
                return false;
        }
        // The text ended before the closing quote.
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

std::optional<JsonValue> JsonValue::parse(std::string_view text) {
    return JsonParser(text).document();
}

// Searches in order and returns the first match. The pointer leads into this value's own members,
// so it must not outlive them. A value that is no object has no members and gives null.
const JsonValue* JsonValue::find(std::string_view key) const {
    for (const auto& [name, value] : members_)
        if (name == key)
            return &value;
    return nullptr;
}

std::optional<std::string> JsonValue::text(std::string_view key) const {
    const JsonValue* value = find(key);
    if (!value || value->kind_ != Kind::string)
        return std::nullopt;
    return value->string_;
}

std::optional<double> JsonValue::number(std::string_view key) const {
    const JsonValue* value = find(key);
    if (!value || value->kind_ != Kind::number)
        return std::nullopt;
    return value->number_;
}

// Text is returned as it is and numbers are formatted; a missing member, null, a boolean, an
// object or an array gives an empty string.
std::string JsonValue::shown(std::string_view key) const {
    if (const auto value = text(key))
        return *value;
    const auto value = number(key);
    if (!value)
        return "";
    char number[32];
    // Whole numbers below 1e15 are shown without decimals, others with three: 42 gives "42" and
    // 1.5 gives "1.500".
    if (*value == std::floor(*value) && std::fabs(*value) < 1e15)
        std::snprintf(number, sizeof number, "%.0f", *value);
    else
        std::snprintf(number, sizeof number, "%.3f", *value);
    return number;
}
