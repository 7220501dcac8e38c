/*
 * Writes trace entries as JSON, one per line. The writer's methods gather their text fields as
 * pairs, traceEntry puts them into an object behind the time, and jsonText renders it; numeric
 * fields are added to the object afterwards, since the pairs hold only text. Each line is flushed
 * as it is written, so a reader can follow the file while the simulator runs.
 */
#include "sim/Trace.h"

#include <cmath>

#include "base/JsonText.h"

namespace lumbra {

namespace {

const char* kindName(Request::Kind kind) {
    switch (kind) {
    case Request::Kind::wake: return "wake";
    case Request::Kind::frame: return "frame";
    case Request::Kind::line: return "line";
    case Request::Kind::noise: break;
    }
    return "noise";
}

// Two digits per byte, high half first and without separators: 0x0A, 0xF3 becomes "0AF3". No bytes
// give an empty string.
std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

Json traceEntry(const std::vector<std::pair<std::string, std::string>>& textFields, double timeMs) {
    // Rounded to three decimals, which is whole microseconds: 12.34567 is written as 12.346.
    Json line = {{"time_ms", std::round(timeMs * 1000.0) / 1000.0}};
    for (const auto& [key, value] : textFields)
        line[key] = value;
    return line;
}

} // namespace

std::string traceLine(const std::vector<std::pair<std::string, std::string>>& textFields, double timeMs) {
    return jsonText(traceEntry(textFields, timeMs));
}

bool TraceWriter::open(const std::string& path) {
    // Truncates, so the trace of an earlier run at the same path is lost.
    out_.open(path, std::ios::out | std::ios::trunc);
    return out_.is_open();
}

void TraceWriter::request(double timeMs, const char* mode, const Request& request, const std::string& command) {
    if (!out_.is_open())
        return;
    std::vector<std::pair<std::string, std::string>> fields = {
        {"dir", "in"}, {"mode", mode}, {"kind", kindName(request.kind)}, {"bytes", toHex(request.bytes)}};
    // Only lines get a text field; frames are shown as hex alone.
    if (request.kind == Request::Kind::line)
        fields.emplace_back("text", std::string(request.bytes.begin(), request.bytes.end()));
    fields.emplace_back("command", command);
    out_ << traceLine(fields, timeMs) << '\n' << std::flush;
}

void TraceWriter::answer(double timeMs, const char* mode, bool isFrame, const std::vector<uint8_t>& bytes,
                         const std::string& command, const std::string& faults, int processingMs) {
    if (!out_.is_open())
        return;
    std::vector<std::pair<std::string, std::string>> fields = {
        {"dir", "out"}, {"mode", mode}, {"kind", isFrame ? "frame" : "line"}, {"bytes", toHex(bytes)}};
    // The engine passes wake answers with isFrame set, so they appear as frames, without text.
    if (!isFrame)
        fields.emplace_back("text", std::string(bytes.begin(), bytes.end()));
    fields.emplace_back("command", command);
    if (!faults.empty())
        fields.emplace_back("faults", faults);
    Json line = traceEntry(fields, timeMs);
    if (processingMs > 0)
        line["processing_ms"] = processingMs;
    out_ << jsonText(line) << '\n' << std::flush;
}

void TraceWriter::note(double timeMs, const char* mode, const std::string& event) {
    if (out_.is_open())
        out_ << traceLine({{"dir", "note"}, {"mode", mode}, {"event", event}}, timeMs) << '\n' << std::flush;
}

void TraceWriter::packet(double timeMs, const char* mode, const std::vector<uint8_t>& bytes, double heldMs, bool full) {
    if (!out_.is_open())
        return;
    Json line = traceEntry({{"dir", "usb"}, {"mode", mode}, {"bytes", toHex(bytes)}, {"sent", full ? "full" : "timer"}},
                           timeMs);
    line["held_ms"] = std::round(heldMs * 1000.0) / 1000.0;
    out_ << jsonText(line) << '\n' << std::flush;
}

} // namespace lumbra
