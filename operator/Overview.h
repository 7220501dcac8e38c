// The rows of the firmware overview, shared by the window front ends: one per image the
// program holds, the file image first when it is the selected source.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "images/uFWVersions.h"

namespace lumbra {

inline constexpr std::size_t cOverviewColumnCount = 6;
inline constexpr std::array<const char*, cOverviewColumnCount> cOverviewColumns{"Firmware", "Version", "Platform",
                                                                                "Print",    "Date",    "BL"};

using OverviewRow = std::array<std::string, cOverviewColumnCount>;

// The texts of one image header's row, column by column.
OverviewRow overviewRow(const TBl3FileHeader& header);
// The rows as the overview shows them now: the file image's (when gImageIndex selects it),
// then the built-in images' from the last to the first.
std::vector<OverviewRow> overviewRows();

} // namespace lumbra
