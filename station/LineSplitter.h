// Whole lines out of a stream that arrives in pieces. A line that grows beyond
// cMaxLineBytes without an end is handed on at that size, so that a worker that never
// ends its line cannot make the station hold all it writes.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace lumbra {

class LineSplitter {
public:
    static constexpr size_t cMaxLineBytes = 64 * 1024;

    // Adds data; returns the lines it completed, without their line ends (empty ones left out).
    std::vector<std::string> take(const std::string& data);
    // What came after the last line end, once the stream ended; nothing when it ended with one.
    std::optional<std::string> rest();

private:
    std::string pending_;
};

} // namespace lumbra
