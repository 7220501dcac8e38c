// The console seam: what the standard streams are attached to, and their preparation
// (defined in ConsolePosix.cpp or ConsoleWin32.cpp).
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace lumbra {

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

// The program's arguments in UTF-8, kept alive for an argv made of them.
struct ProgramArguments {
    std::vector<std::string> texts;
    std::vector<char*> pointers;

    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() {
        pointers.clear();
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// main's arguments in UTF-8: Windows hands main those of the ANSI code page, which loses
// every letter outside it, so they are read again from the wide command line there.
ProgramArguments programArguments(int argc, char** argv);

// An environment variable's value in UTF-8; nothing when it is not set or empty. Windows
// keeps the environment in UTF-16: it is read there as such, not in the ANSI code page.
std::optional<std::string> environmentText(const char* name);

// Text written to the console shows as UTF-8 (a Windows console starts with an OEM code
// page; its own is restored at exit). Nothing to do elsewhere.
void useUtf8Output();

} // namespace lumbra
