// A worker's stdout as the station reads it: any bytes, cut into pieces of any size. The
// row's progress stays a percentage, every line is either an event or counted as unread,
// the JSON view writes one valid object per line, and the table stays within its width.
#include <sstream>

#include "base/JsonText.h"
#include "station/StationView.h"
#include "station/WorkerProtocol.h"
#include "tests/fuzz/FuzzCheck.h"

namespace lumbra {

namespace {

constexpr int cColumns = 60;

void checkJsonLines(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto object = parseJson(line);
        FUZZ_CHECK(object && object->is_object());
    }
}

} // namespace

} // namespace lumbra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumbra;
    FuzzInput input(data, size);
    StationRow row;
    row.port = "ttyUSB0";
    row.state = RowState::running;
    std::ostringstream json, table;
    StationView jsonView(json, StationView::Mode::json);
    StationView tableView(table, StationView::Mode::table, cColumns);
    int lines = 0;
    while (!input.empty()) {
        const size_t piece = input.byte();
        for (const std::string& line : row.out.take(input.bytes(piece))) {
            ++lines;
            const auto object = takeWorkerLine(row, line);
            jsonView.workerLine(row, line, object ? &*object : nullptr);
            FUZZ_CHECK(row.progress >= 0 && row.progress <= 100);
        }
    }
    if (const auto rest = row.out.rest()) {
        ++lines;
        takeWorkerLine(row, *rest);
    }
    FUZZ_CHECK(row.unreadLines <= lines);
    WorkerEvent ended;
    ended.kind = WorkerEvent::Kind::ended;
    ended.exitStatus = 0;
    takeWorkerEnd(row, ended);
    FUZZ_CHECK(finished(row.state));
    checkJsonLines(json.str());
    tableView.draw({row});
    std::istringstream drawn(table.str());
    for (std::string line; std::getline(drawn, line);)
        FUZZ_CHECK(displayWidth(line) < cColumns + 8); // the line and its erase-to-end sequence
    return 0;
}
