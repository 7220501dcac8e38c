#include "station/OpenFailure.h"

namespace lumbra {

namespace {

struct ShellResult {
    long result;
    const char* reason;
};

// ShellExecute's own numbers: not the system's error codes, though some share their values.
// clang-format off
constexpr ShellResult cShellResults[] = {
    {0,  "the system is out of memory or resources"},
    {2,  cLogNotWrittenYet},                                 // the file was not found
    {3,  cLogNotWrittenYet},                                 // its folder was not found
    {5,  "access to it was denied"},
    {8,  "the system is out of memory or resources"},
    {11, "the program the desktop has for it is no valid program"},
    {26, "another program holds it and shares it with none"},
    {27, cNoProgramForIt},                                   // an incomplete association
    {28, "the program for it did not answer in time"},
    {29, "the program for it refused to open it"},
    {30, "the program for it is busy"},
    {31, cNoProgramForIt},
    {32, "a part of the program for it is missing"},
};
// clang-format on

} // namespace

std::string shellOpenFailure(long result) {
    for (const ShellResult& known : cShellResults)
        if (known.result == result)
            return known.reason;
    return "the desktop could not open it (result " + std::to_string(result) + ")";
}

} // namespace lumbra
