// The simulated logger's program flash: 64-byte blocks by record address, erased to 0xFF.
// Programming only clears bits, as flash does, so a block programmed twice without an erase
// holds the AND of both. The memory can be kept in a state file between runs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace lumbra {

class ProgramMemory {
public:
    using Block = std::array<uint8_t, 64>;

    // Erases firstBlock, then the other programmed blocks in address order, at most limit
    // blocks in all (a power cut stops an erase part way).
    void erase(uint16_t firstBlock, size_t limit = SIZE_MAX);
    // Programs count bytes (at most 64) from the start of the block at address.
    void program(uint16_t address, const uint8_t* data, size_t count);
    Block read(uint16_t address) const;
    // Puts block at address as it is: not a flash operation, a deliberate change.
    void store(uint16_t address, const Block& block);
    // Blocks that are not fully erased.
    const std::map<uint16_t, Block>& blocks() const { return blocks_; }

    // Writes the memory to path through a temporary file renamed over it, so the file
    // holds either the old or the new memory whenever the simulator stops.
    bool save(const std::string& path, std::string& error) const;
    // Reads a file written by save; false with a message when it is unreadable or damaged.
    bool load(const std::string& path, std::string& error);

private:
    std::map<uint16_t, Block> blocks_;
};

} // namespace lumbra
