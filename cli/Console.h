// The program's standard streams where the platforms differ (defined in the platform's file).
#pragma once

// From here on, writing to a closed stdout (| head) fails instead of ending the program.
void ignoreClosedOutput();

// Whether stdout is a pipe or a socket: what is written to it may reach the terminal of
// stderr through another program (tee), out of step with what is written to stderr.
bool stdoutMayShareTheTerminal();
