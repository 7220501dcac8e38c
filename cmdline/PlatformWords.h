// The words of the command line's texts that differ between systems: how the operator
// names a port and how a run is interrupted.
#pragma once

namespace lumbra {

struct PlatformWords {
    const char* portExample; // a port name as the operator writes it
    const char* portForms;   // the forms --port takes
    const char* interrupts;  // what cancels a run besides a refused confirmation
    const char* otherDevice; // a device of unknown kind that has no serial functions
};

inline constexpr PlatformWords cPosixWords{"ttyUSB0", "ttyUSB0 or a path", "Ctrl-C, SIGTERM, SIGHUP",
                                           "a device that is not a terminal"};
inline constexpr PlatformWords cWindowsWords{
    "COM3", "COM3, COM12 ...", "Ctrl+C, Ctrl+Break, closing the console window", "another kind of device"};

// The words of the system the program runs on (defined in the platform's file).
const PlatformWords& platformWords();

} // namespace lumbra
