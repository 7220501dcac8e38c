// CRC-8 and hexadecimal conversions shared by the frame and record-line codecs.
#pragma once
#include <cstdint>

namespace lumbra {

// CRC-8/MAXIM-DOW (reflected 0x31, init 0, no final xor) over the first count bytes.
uint8_t crc8(const uint8_t* data, uint16_t count);

// '0'-'9' and upper-case 'A'-'F' only; anything else gives false and leaves value unchanged.
bool hexToNibble(char c, uint8_t& value);

// Low four bits of value as '0'-'9' or 'A'-'F'.
char nibbleToHex(uint8_t value);

inline uint16_t makeWord(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}

} // namespace lumbra
