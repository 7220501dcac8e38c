// The trace file: one JSON object per line for every request the logger receives and
// every answer it sends.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim/RequestFramer.h"

namespace lumbra {

class TraceWriter {
public:
    // False when the file cannot be created; an unopened writer writes nothing.
    bool open(const std::string& path);
    bool isOpen() const { return out_.is_open(); }

    void request(double timeMs, const char* mode, const Request& request, const std::string& command);
    // faults: the injected faults, empty for none; a dropped answer has no bytes.
    // processingMs: how long the logger worked on the request before answering (with its
    // jitter), written when above 0.
    void answer(double timeMs, const char* mode, bool isFrame, const std::vector<uint8_t>& bytes,
                const std::string& command, const std::string& faults, int processingMs = 0);
    void note(double timeMs, const char* mode, const std::string& event);
    // A USB packet the converter sent to the host: heldMs since its first byte reached the
    // converter, full when 62 bytes made it leave (otherwise the latency timer ran out).
    void packet(double timeMs, const char* mode, const std::vector<uint8_t>& bytes, double heldMs, bool full);

private:
    std::ofstream out_;
};

// The JSON line of one trace entry; the fields come in the order given.
std::string traceLine(const std::vector<std::pair<std::string, std::string>>& textFields, double timeMs);

} // namespace lumbra
