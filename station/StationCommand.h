// The station subcommand of the updater program: options, confirmation, run.
#pragma once

namespace lumbra {

// argv[0] is "station". Returns the exit status.
int runStationCommand(int argc, char** argv);

} // namespace lumbra
