#!/usr/bin/env python3
"""Writes the built-in firmware image Lumbra V1.16 (platform 16, print 18, bootloader 3.0)
as an image file: eight header lines, then Intel HEX record lines.

The bootloader of generation 3 addresses memory in 64-byte blocks, so the address field of
every record is a block number. The data bytes are synthetic and deterministic (xorshift32
from a fixed seed); the vector table points into the first code block.

Usage: make_image.py [output file]
"""
import sys

HEADER = [
    ("bootloader", "3"),
    ("bootloader version", "0"),
    ("class", "26151"),
    ("versionH", "1"),
    ("versionL", "16"),
    ("platform", "16"),
    ("print", "18"),
    ("date", "02.11.2021 08:32:16"),
]

BLOCK = 64
VECTOR_TABLE_BLOCK = 0x03DF
BLOCKS = list(range(0x0148, 0x0166 + 1)) + [0x03D8, VECTOR_TABLE_BLOCK] + list(range(0x0400, 0x05E0 + 1))
END_RECORD = ":00000001FF"


def xorshift32(state):
    while True:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state & 0xFF


def vector_table():
    code_start = 0x0148 * BLOCK
    vectors = [code_start + 0x40] * 31 + [code_start]  # 31 interrupt vectors, reset last
    return b"".join(v.to_bytes(2, "little") for v in vectors)


def record(block, data):
    body = bytes([len(data), block >> 8, block & 0xFF, 0]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def image_lines():
    random_bytes = xorshift32(0x4C756D62)
    lines = []
    for block in BLOCKS:
        if block == VECTOR_TABLE_BLOCK:
            data = vector_table()
        else:
            data = bytes(next(random_bytes) for _ in range(BLOCK))
        lines.append(record(block, data))
    lines.append(END_RECORD)
    return lines


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "Lumbra_V1_16_PF16_PR18_BL3_0.hex"
    text = [f"{key}={value}" for key, value in HEADER] + image_lines()
    with open(path, "w", newline="\n", encoding="ascii") as out:
        out.write("\n".join(text) + "\n")


if __name__ == "__main__":
    main()
