// The image a soak session updates to: the built-in image, or a small generated image file
// that keeps a session short. Either way the records a logger must hold after a success
// are taken from the image file itself, apart from the updater and the simulator.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace lumbra {

struct SoakImage {
    std::string engineFile; // loaded as the file source for each run; empty: the built-in image
    std::string simFile;    // the image file the simulated bootloader expects
    std::map<uint16_t, std::array<uint8_t, 64>> records; // address field -> data, 64-byte data records
    std::optional<uint16_t> vectorTable;
    int dataRecords = 0;
};

// The built-in image, read from its image file.
SoakImage builtinSoakImage(const std::string& imageFile);
// A generation-3 image of dataRecords data records (the vector table among them, plus an
// extended-address record that is never programmed), written into dir.
SoakImage smallSoakImage(const std::string& dir, int dataRecords);

} // namespace lumbra
