// The records an image programs, as the logger's memory takes them. Two records that write
// different data to the same memory, or one beyond the memory of the generation the image is
// made for, would fail only after the erase and leave the logger without firmware; such an
// image is refused before the bootloader is entered: when its file is loaded, and again by
// the update and the verify.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "link/uFlash.h"

namespace lumbra {

// The address field of the vector-table record, programmed last.
constexpr uint16_t cVectorTableField = 0x03DF;

// Whether record is a 64-byte data record (the records an image programs).
bool isDataRecord(const RecordBuffer& record);
// Whether record is the vector-table record.
bool isVectorTable(const RecordBuffer& record);

// Why the image of source would harm the logger, naming its lines by their numbers in the
// file; nothing when it would not. Only 64-byte data records count, and of the vector-table
// records only the last, the one programmed; a line that does not convert is left to the
// update's line check. An image of no known generation is never programmed and passes.
std::optional<std::string> imageHarm(int32_t source);

// An image file refused on loading; the text names the file and the lines.
class EImageRefused : public std::runtime_error {
public:
    EImageRefused(const std::string& path, const std::string& harm);
};

// Loads the image file as source 0 (loadImageFile) and refuses it with EImageRefused,
// leaving no file image, when it would harm the logger. False when it was not loaded.
bool loadHarmlessImageFile(const std::string& path);

} // namespace lumbra
