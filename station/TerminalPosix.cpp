/*
 * Asks the system about standard input and output directly: isatty for either stream, the
 * TIOCGWINSZ ioctl for the output's width.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "station/Terminal.h"

namespace lumbra {

bool inputIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool outputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

int outputColumns() {
    winsize size{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

} // namespace lumbra
