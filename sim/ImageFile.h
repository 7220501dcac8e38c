// Reads the image that the simulated bootloader expects to be programmed.
#pragma once
#include <string>

#include "sim/SimConfig.h"

namespace lumbra {

// Reads an image file (eight header lines, then record lines). False with a message in
// error when the file cannot be read, its header is invalid or a record line is malformed.
bool loadExpectedImage(const std::string& path, ExpectedImage& image, std::string& error);
// The image built into the updater, which the simulator expects unless told otherwise.
bool loadBuiltInImage(ExpectedImage& image, std::string& error);

} // namespace lumbra
