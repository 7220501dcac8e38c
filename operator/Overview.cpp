/*
 * Turns image headers into rows of display text, with the cells in the order of cOverviewColumns.
 * overviewRows picks the images and overviewRow formats each one.
 */
#include "operator/Overview.h"

#include <cstdio>

#include "images/uImages.h"

namespace lumbra {

namespace {

std::string formatVersion(const char* format, int major, int minor) {
    // With "%d.%.2d", 5 and 7 give "5.07"; snprintf cuts whatever exceeds 31 characters.
    char text[32];
    std::snprintf(text, sizeof text, format, major, minor);
    return text;
}

} // namespace

OverviewRow overviewRow(const TBl3FileHeader& h) {
    return {className(h.kest_class, h.kest_print),
            formatVersion("%d.%.2d", h.kest_verH, h.kest_verL),
            platformName(h.kest_platform),
            printName(h.kest_print),
            h.kest_date,
            formatVersion("%d.%d", h.kest_bl, h.kest_bl_ver)};
}

std::vector<OverviewRow> overviewRows() {
    std::vector<OverviewRow> rows;
    if (gImageIndex == cFileImageSource)
        rows.push_back(overviewRow(getImageHeader(cFileImageSource)));
    // Counts down to 1, so a count of 0 adds no rows.
    for (int32_t image = embeddedImageCount(); image >= 1; --image)
        rows.push_back(overviewRow(getImageHeader(image)));
    return rows;
}

} // namespace lumbra
