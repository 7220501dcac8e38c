// The terminal seam of the station: whether its standard streams are terminals, and how
// wide the output's terminal is (defined in TerminalPosix.cpp or TerminalWin32.cpp).
#pragma once

namespace lumbra {

bool inputIsTerminal();
// A terminal that takes the live table's cursor sequences (on Windows a console in which
// virtual terminal processing is on, turned on here where it can be).
bool outputIsTerminal();
// The columns of the output's terminal; 0 when it has none or they cannot be had.
int outputColumns();

} // namespace lumbra
