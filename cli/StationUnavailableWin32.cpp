// Station mode runs each logger in a worker process and appends to the results log through
// POSIX calls; on Windows the command says so and ends.
#include <iostream>

#include "cli/Station.h"

int runStationCommand(int /*argc*/, char** /*argv*/) {
    std::cerr << "lumbra-update-cli: station: not available in the Windows build; update one logger at a time "
                 "with lumbra-update-cli --port COMn\n";
    return 2;
}
