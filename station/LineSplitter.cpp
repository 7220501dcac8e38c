/*
 * Cuts a byte stream into lines: the unfinished tail waits in pending_ between calls, until later
 * data completes it or rest() empties it.
 */
#include "station/LineSplitter.h"

namespace lumbra {

std::vector<std::string> LineSplitter::take(const std::string& data) {
    pending_ += data;
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = pending_.find('\n', begin)) != std::string::npos; begin = end + 1)
        if (end > begin)
            lines.push_back(pending_.substr(begin, end - begin));
    pending_.erase(0, begin);
    // Leaves fewer than cMaxLineBytes pending: 150000 bytes without a line end give two pieces of
    // 65536 and keep 18928. A longer line whose end has arrived was already returned whole above.
    while (pending_.size() >= cMaxLineBytes) {
        lines.push_back(pending_.substr(0, cMaxLineBytes));
        pending_.erase(0, cMaxLineBytes);
    }
    return lines;
}

std::optional<std::string> LineSplitter::rest() {
    if (pending_.empty())
        return std::nullopt;
    std::string rest;
    rest.swap(pending_);
    return rest;
}

} // namespace lumbra
