// The read-only look at a logger: the identify worker run to its end on one port, what it
// found, and how that compares with the image the update would write.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "images/uFWVersions.h"
#include "link/SerialPort.h"

namespace lumbra {

// "1.16" for the version word 0x0110 (high byte major, low byte minor).
std::string versionWordText(int32_t word);
// The image's version as a version word.
int32_t imageVersionWord(const TBl3FileHeader& h);

struct LoggerIdentity {
    bool bootloader = false; // the bootloader runs, not an application
    uint16_t cls = 0;
    uint16_t version = 0;
};

struct IdentifyResult {
    int status = 0; // 0, or the failure code that ended it
    std::optional<LoggerIdentity> identity;
    PortError portError; // why the port did not open (status 10)
};

// Wakes the logger on port and identifies it; never sends the bootloader entry. A cancel
// request ends it with cEX_CANCELLED. All workers have ended when it returns.
IdentifyResult identifyLogger(const std::string& port);

enum class Comparison { older, same, newer, otherClass, bootloader };
const char* comparisonName(Comparison comparison);

// The image the update would write to the identified logger: the loaded image file when
// one is loaded, else the built-in image of the logger's class, else the first built-in one.
int32_t comparedImageSource(const LoggerIdentity& identity);
Comparison compareWithImage(const LoggerIdentity& identity, const TBl3FileHeader& image);

} // namespace lumbra
