/*
 * Computes a CRC-8 from a table built at compile time and converts between hex digits and their
 * values.
 */
#include "link/uConvert1V0.h"

#include <array>
#include <cstddef>

namespace lumbra {

namespace {

constexpr std::array<uint8_t, 256> makeCrcTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        auto crc = static_cast<uint8_t>(i);
        // Eight steps shift the byte out low bit first; 1 goes through 8C, 46, 23, 9D, C2, 61 and
        // BC to 5E, the entry checked below.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1);
        table[static_cast<std::size_t>(i)] = crc;
    }
    return table;
}

constexpr auto cCrcTable = makeCrcTable();
static_assert(cCrcTable[1] == 0x5E && cCrcTable[2] == 0xBC && cCrcTable[255] == 0x35);

} // namespace

uint8_t crc8(const uint8_t* data, uint16_t count) {
    uint8_t crc = 0;
    for (uint16_t i = 0; i < count; ++i)
        crc = cCrcTable[crc ^ data[i]];
    return crc;
}

bool hexToNibble(char c, uint8_t& value) {
    if (c >= '0' && c <= '9') {
        value = static_cast<uint8_t>(c - '0');
        return true;
    }
    if (c >= 'A' && c <= 'F') {
        value = static_cast<uint8_t>(c - 'A' + 10);
        return true;
    }
    return false;
}

char nibbleToHex(uint8_t value) {
    // The mask keeps the index within the 16 digits, so a whole byte may be passed.
    return "0123456789ABCDEF"[value & 0x0F];
}

} // namespace lumbra
