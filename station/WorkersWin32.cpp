// Worker processes have no Windows implementation yet: the station says so and ends.
#include "station/Workers.h"

namespace lumbra {

std::optional<std::string> workersUnavailable() {
    return "not available in the Windows build; update one logger at a time with lumbra-update-cli --port COMn";
}

std::unique_ptr<Workers> startWorkers(WorkerWatch /*watch*/) {
    return nullptr;
}

std::string thisProgram(const char* argv0) {
    return argv0;
}

} // namespace lumbra
