// The constant form of an image built into the program: a header and its record lines,
// both constant-initialized so that they are valid before any other start-up code runs.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "images/uFWVersions.h"

namespace lumbra {

struct EmbeddedHeader {
    uint16_t kest_class;
    uint16_t kest_verH;
    uint16_t kest_verL;
    uint16_t kest_platform;
    uint16_t kest_print;
    std::string_view kest_date;
    uint16_t kest_bl;
    uint16_t kest_bl_ver;
};

struct EmbeddedImage {
    const EmbeddedHeader* header;
    const std::span<const std::string_view>* lines;
};

inline TBl3FileHeader toFileHeader(const EmbeddedHeader& h) {
    return TBl3FileHeader{h.kest_class,    h.kest_verH,  h.kest_verL,
                          h.kest_platform, h.kest_print, std::string(h.kest_date),
                          h.kest_bl,       h.kest_bl_ver};
}

} // namespace lumbra
