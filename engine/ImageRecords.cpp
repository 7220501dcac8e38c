#include "engine/ImageRecords.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "engine/BootloaderGenerations.h"
#include "images/uImages.h"
#include "link/uConvert1V0.h"

namespace lumbra {

namespace {

constexpr uint8_t cRecordTypeData = 0;
constexpr uint32_t cBlockSize = 64;

// One data record of the image: where it writes, what, and the line it stands on.
struct Block {
    uint16_t field;
    uint32_t address;
    std::array<uint8_t, cBlockSize> data;
    int32_t line; // in the file
};

Block blockOf(const RecordBuffer& record, const BootloaderGeneration& generation, int32_t line) {
    Block block{makeWord(record[1], record[2]), 0, {}, line};
    block.address = imageBlockAddress(block.field, generation.imageGeneration);
    std::copy_n(record.begin() + 4, cBlockSize, block.data.begin());
    return block;
}

std::string hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

// What the address field counts for the generation.
const char* fieldWord(const BootloaderGeneration& generation) {
    return generation.addressUnit == cBlockSize ? "block" : "address";
}

std::string clash(const Block& earlier, const Block& later, const BootloaderGeneration& generation) {
    return "lines " + std::to_string(earlier.line) + " and " + std::to_string(later.line) +
           " write different data to " + fieldWord(generation) + " " + hex4(later.field);
}

std::string beyondReach(const Block& block, const BootloaderGeneration& generation) {
    const uint32_t lastField = (generation.readEnd - cBlockSize) / generation.addressUnit;
    return "line " + std::to_string(block.line) + " writes " + fieldWord(generation) + " " + hex4(block.field) +
           ", beyond the logger's memory (" + className(generation.blClass, cUnknownCode) + " reaches " +
           fieldWord(generation) + " " + hex4(lastField) + " at most)";
}

// The blocks written so far by address field; the bootloader programs each field's block once
// (a second, different write fails its read-back after the erase).
class MemoryPlan {
public:
    explicit MemoryPlan(const BootloaderGeneration& generation) : generation_(generation) {}

    // Adds block, or tells why the image would harm the logger.
    std::optional<std::string> add(const Block& block) {
        if (!holdsBlock(generation_, block.address))
            return beyondReach(block, generation_);
        const auto [it, added] = blocks_.emplace(block.field, block); // an equal one leaves the first
        if (!added && it->second.data != block.data)
            return clash(it->second, block, generation_);
        return std::nullopt;
    }

private:
    const BootloaderGeneration& generation_;
    std::map<uint16_t, Block> blocks_;
};

// The index of the source's last vector-table record; -1 for none.
int32_t lastVectorTable(int32_t source) {
    int32_t last = -1;
    RecordBuffer record{};
    for (int32_t i = 0; i <= getLastLineIndex(source); ++i)
        if (lineToRecord(getImageLine(source, i), record) && isVectorTable(record))
            last = i;
    return last;
}

} // namespace

bool isDataRecord(const RecordBuffer& record) {
    return record[0] == cMaxRecordData && record[3] == cRecordTypeData;
}

bool isVectorTable(const RecordBuffer& record) {
    return isDataRecord(record) && makeWord(record[1], record[2]) == cVectorTableField;
}

std::optional<std::string> imageHarm(int32_t source) {
    const BootloaderGeneration* generation = generationOfImages(getImageHeader(source).kest_bl);
    if (!generation)
        return std::nullopt;
    const int32_t vectorTable = lastVectorTable(source);
    MemoryPlan plan(*generation);
    RecordBuffer record{};
    for (int32_t i = 0; i <= getLastLineIndex(source); ++i) {
        if (!lineToRecord(getImageLine(source, i), record) || !isDataRecord(record))
            continue;
        if (isVectorTable(record) && i != vectorTable)
            continue;
        if (auto harm = plan.add(blockOf(record, *generation, fileLineNumber(source, i))))
            return harm;
    }
    return std::nullopt;
}

EImageRefused::EImageRefused(const std::string& path, const std::string& harm)
    : std::runtime_error("Image file \"" + path + "\" refused: " + harm) {}

bool loadHarmlessImageFile(const std::string& path) {
    if (!loadImageFile(path))
        return false;
    if (const auto harm = imageHarm(cFileImageSource)) {
        clearFileImage();
        throw EImageRefused(path, *harm);
    }
    return true;
}

} // namespace lumbra
