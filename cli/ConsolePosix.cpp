#include <unistd.h>

#include "cli/Console.h"

ConsoleStreams prepareConsole(bool /*machineOutput*/) {
    ConsoleStreams streams;
    streams.inputInteractive = isatty(STDIN_FILENO) != 0;
    streams.errorInteractive = isatty(STDERR_FILENO) != 0;
    streams.liveBar = streams.errorInteractive;
    return streams;
}
