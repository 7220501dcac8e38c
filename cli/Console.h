// The console seam: what the standard streams are attached to, and their preparation
// (defined in ConsolePosix.cpp or ConsoleWin32.cpp).
#pragma once

struct ConsoleStreams {
    // The operator can answer a question on the standard input.
    bool inputInteractive = false;
    // The standard error is shown to the operator (progress, alert sound).
    bool errorInteractive = false;
    // The standard error understands "\r" and erase-line, so the bar can be redrawn in place.
    bool liveBar = false;
};

// Prepares the standard streams and tells how they are attached. machineOutput: the
// standard output carries JSON lines, which end in a line feed alone everywhere.
ConsoleStreams prepareConsole(bool machineOutput);

// From here on, writing to a closed stdout (| head) fails instead of ending the program.
void ignoreClosedOutput();

// Whether stdout is a pipe or a socket: what is written to it may reach the terminal of
// stderr through another program (tee), out of step with what is written to stderr.
bool stdoutMayShareTheTerminal();
