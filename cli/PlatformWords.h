// The words of the command line's texts that differ between systems: how the operator
// names a port and how a run is interrupted.
#pragma once

struct PlatformWords {
    const char* portExample; // a port name as the operator writes it
    const char* portForms;   // the forms --port takes
    const char* interrupts;  // what cancels a run besides a refused confirmation
};

inline constexpr PlatformWords cPosixWords{"ttyUSB0", "ttyUSB0 or a path", "Ctrl-C, SIGTERM, SIGHUP"};
inline constexpr PlatformWords cWindowsWords{"COM3", "COM3, COM12 ...",
                                             "Ctrl+C, Ctrl+Break, closing the console window"};

// The words of the system the program runs on (defined in the platform's file).
const PlatformWords& platformWords();
