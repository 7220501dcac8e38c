/*
 * Looks up rows of cBootloaderGenerations by class word or image generation and converts between
 * memory addresses and 16-bit address fields in the row's unit. readAddressField chains lookup,
 * range check and conversion for reads; imageBlockAddress goes the opposite way for image records.
 */
#include "engine/BootloaderGenerations.h"

namespace lumbra {

namespace {

constexpr uint32_t cReadBlockSize = 64;

} // namespace

const BootloaderGeneration* generationOfImages(uint16_t imageGeneration) {
    // Rows with imageGeneration 0 have no images, so asking for 0 gives nullptr, not the BL1 row.
    for (const BootloaderGeneration& generation : cBootloaderGenerations)
        if (generation.imageGeneration != 0 && generation.imageGeneration == imageGeneration)
            return &generation;
    return nullptr;
}

const BootloaderGeneration* bootloaderGeneration(uint16_t cls) {
    for (const BootloaderGeneration& generation : cBootloaderGenerations)
        if (generation.blClass == cls)
            return &generation;
    return nullptr;
}

bool isBootloaderClass(uint16_t cls) {
    return bootloaderGeneration(cls) != nullptr;
}

bool isImageGeneration(uint16_t imageGeneration) {
    return generationOfImages(imageGeneration) != nullptr;
}

bool holdsBlock(const BootloaderGeneration& generation, uint32_t memoryAddress) {
    // Testing readEnd first keeps the subtraction from wrapping when it is 0. For 0x10000 the last
    // block accepted starts at 0xFFC0.
    return generation.readEnd >= cReadBlockSize && memoryAddress <= generation.readEnd - cReadBlockSize;
}

uint16_t addressField(const BootloaderGeneration& generation, uint32_t memoryAddress) {
    return static_cast<uint16_t>((memoryAddress / generation.addressUnit) & 0xFFFF);
}

std::optional<uint16_t> readAddressField(uint32_t memoryAddress, uint16_t blClass) {
    const BootloaderGeneration* generation = bootloaderGeneration(blClass);
    if (!generation || !generation->readsMemory())
        return std::nullopt;
    // Off a step, the division would round down to another block: with unit 64, 0x1010 would give
    // field 0x40, which is 0x1000.
    if (memoryAddress % generation->addressUnit != 0 || !holdsBlock(*generation, memoryAddress))
        return std::nullopt;
    return addressField(*generation, memoryAddress);
}

uint32_t imageBlockAddress(uint16_t field, uint16_t imageGeneration) {
    const BootloaderGeneration* generation = generationOfImages(imageGeneration);
    return generation ? uint32_t{field} * generation->addressUnit : field;
}

} // namespace lumbra
