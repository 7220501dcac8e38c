// The built-in firmware image: Lumbra V1.16 for platform 16, print 18, bootloader 3.0.
// Its definitions are generated at build time from firmware/Lumbra_V1_16_PF16_PR18_BL3_0.hex.
#pragma once
#include "images/EmbeddedImage.h"

namespace lumbra {

namespace uFW_Lumbra_V1_16_PF16_PR18_BL3_0 {
extern const EmbeddedHeader cHeader;
extern const std::span<const std::string_view> cLines;
} // namespace uFW_Lumbra_V1_16_PF16_PR18_BL3_0

} // namespace lumbra
