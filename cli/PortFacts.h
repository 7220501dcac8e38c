// What the system says about a port's device file: its kind, the group that owns it,
// whether this user may open it and which programs hold it open. The command line uses
// it for the hints after a port failure and for the port list.
#pragma once
#include <string>
#include <vector>

#include "operator/ClaimedConverter.h"

namespace lumbra {

struct PortHolder {
    long pid = 0;
    std::string program;
};

struct PortFacts {
    std::string devicePath; // the path the port name opens
    std::string fileKind;   // "a directory", "a regular file", "the null device" ...; empty for a serial device
    bool exists = false;
    std::string ownerGroup; // the group that owns the device file; empty when unknown
    std::string userName;   // who runs this program
    bool mayOpen = false;   // read and write access for this user
    // Other processes that have the device open; where their open files are hidden from
    // this user, those that lock it.
    std::vector<PortHolder> holders;
    bool holdersHidden = false; // some processes' open files could not be read
    // For a device that is not there: the converters plugged in whose port another program took.
    std::vector<ClaimedConverter> claimed;
};

// Looks at the device of a port name (as the port opens it) without opening it.
// procDir: where the processes are listed (/proc).
PortFacts inspectPort(const std::string& portName, const std::string& procDir = "/proc");

} // namespace lumbra
