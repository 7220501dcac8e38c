/*
 * Builds JSON text piece by piece. JsonObject holds an open object: its text starts as "{", each
 * member goes through key() for the comma and the escaped name, then adds its value. str() closes
 * a copy, so more members can follow. Strings pass through jsonString, which checks multi-byte
 * sequences and escapes what JSON does not allow bare.
 */
#include "cli/Json.h"

#include <cmath>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
size_t utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char min2 = 0x80;
    unsigned char max2 = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            min2 = 0xA0; // no overlong forms
        if (lead == 0xED)
            max2 = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            min2 = 0x90;
        if (lead == 0xF4)
            max2 = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so the second byte is read only when it exists. Only that byte
    // has a narrowed range; later ones may be 80 to BF. E2 82 AC gives 3, while E2 82 at the end
    // of the text gives 0.
    if (i + length > text.size() || byte(i + 1) < min2 || byte(i + 1) > max2)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

void appendEscaped(std::string& out, char c) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
        out += code;
    }
    }
}

} // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F)
                appendEscaped(out, text[i]);
            else
                out += text[i];
            ++i;
        } else if (const size_t length = utf8SequenceLength(text, i); length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

std::string isoTimestamp(const std::tm& local) {
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return {};
    const std::string_view stamp = text;
    // strftime gives the offset as +hhmm; the extended format wants +hh:mm.
    if (stamp.size() < 5)
        return std::string(stamp);
    // The colon goes before the last two digits: +0100 becomes +01:00.
    const size_t split = stamp.size() - 2;
    return std::string(stamp.substr(0, split)).append(":").append(stamp.substr(split));
}

void JsonObject::key(std::string_view name) {
    // Only the opening brace is there before the first member, so that one gets no comma. Names
    // are not checked for duplicates: adding one twice writes it twice.
    if (text_.size() > 1)
        text_ += ',';
    text_ += jsonString(name);
    text_ += ':';
}

JsonObject& JsonObject::add(std::string_view name, std::string_view value) {
    key(name);
    text_ += jsonString(value);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, long long value) {
    key(name);
    text_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, double value) {
    key(name);
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        text_ += "null";
        return *this;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", value);
    text_ += number;
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, bool value) {
    key(name);
    text_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::addNull(std::string_view name) {
    key(name);
    text_ += "null";
    return *this;
}

JsonObject& JsonObject::addRaw(std::string_view name, std::string_view json) {
    key(name);
    text_ += json;
    return *this;
}
