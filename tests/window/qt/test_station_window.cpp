// The station window's tiles as the presenter places them: in its order after inserts and
// removals, and laid out again in as many columns as the window's width allows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <map>

#include "window/qt/StationTile.h"
#include "window/qt/StationWindow.h"
#include "window/qt/TileFlowLayout.h"

namespace lumbra {

namespace {

struct ColumnsCase {
    int width, tile, spacing, columns;
};

// clang-format off
constexpr ColumnsCase cColumnsCases[] = {
    {0, 100, 10, 1},    // too narrow for one: still one
    {99, 100, 10, 1},
    {209, 100, 10, 1},  // two need the spacing between them too
    {210, 100, 10, 2},
    {320, 100, 10, 3},
    {1000, 100, 0, 10},
    {500, 0, 10, 1},    // no tile size yet
};
// clang-format on

TileView tileFor(const std::string& port) {
    TileView tile;
    tile.port = port;
    tile.state = "waiting";
    return tile;
}

// The tiles' ports in reading order (rows top down, each left to right) and the rows' lengths.
struct Placement {
    std::vector<std::string> ports;
    std::vector<int> rows;
};

Placement placement(StationWindow& window) {
    QApplication::processEvents();
    std::map<std::pair<int, int>, std::string> byPlace;
    for (QWidget* tile : window.findChildren<QWidget*>(QStringLiteral("tile")))
        byPlace[{tile->y(), tile->x()}] = tile->findChild<QLabel*>(QStringLiteral("tilePort"))->text().toStdString();
    Placement result;
    int top = -1;
    for (const auto& [place, port] : byPlace) {
        if (place.first != top)
            result.rows.push_back(0);
        top = place.first;
        ++result.rows.back();
        result.ports.push_back(port);
    }
    return result;
}

} // namespace

TEST(TileColumns, AsManyAsTheWidthHolds) {
    for (const ColumnsCase& c : cColumnsCases)
        EXPECT_EQ(tileColumns(c.width, c.tile, c.spacing), c.columns)
            << c.width << " wide for tiles of " << c.tile << " spaced " << c.spacing;
}

// A lost record's warning: in sight while it has a text, shown as written (markup in a path
// or a record stays text), gone once cleared.
TEST(StationWindowWarning, InSightAsWrittenUntilCleared) {
    StationWindow window;
    window.show();
    auto* warning = window.findChild<QLabel*>(QStringLiteral("lblWarning"));
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->isVisible());
    const std::string text = "1 run's record is not in the results log: cannot append to the results log "
                             "\"/tmp/<b>bench</b>.csv\": No space left on device. Not logged: x,<i>ttyUSB0</i>";
    window.showWarning(text);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text().toStdString(), text);
    EXPECT_EQ(warning->textFormat(), Qt::PlainText);
    window.showWarning("");
    EXPECT_FALSE(warning->isVisible());
}

TEST(StationWindowTiles, KeepThePresentersOrder) {
    StationWindow window;
    window.resize(StationTile::tileSize(window).width() * 9, 600);
    window.show();
    window.insertTile(0, tileFor("ttyUSB3"));
    window.insertTile(0, tileFor("ttyUSB1"));
    window.insertTile(1, tileFor("ttyUSB2"));
    window.insertTile(3, tileFor("ttyUSB4"));
    EXPECT_EQ(placement(window).ports, (std::vector<std::string>{"ttyUSB1", "ttyUSB2", "ttyUSB3", "ttyUSB4"}));
    window.removeTile(1);
    window.updateTile(2, tileFor("ttyUSB9"));
    EXPECT_EQ(placement(window).ports, (std::vector<std::string>{"ttyUSB1", "ttyUSB3", "ttyUSB9"}));
    window.clearTiles();
    EXPECT_TRUE(placement(window).ports.empty());
}

TEST(StationWindowTiles, ReflowWithTheWindowsWidth) {
    StationWindow window;
    const int tile = StationTile::tileSize(window).width();
    for (size_t k = 0; k < 5; ++k)
        window.insertTile(k, tileFor("ttyUSB" + std::to_string(k)));
    window.show();
    // Half a tile beyond whole ones leaves room for the margins and the scroll bar.
    const struct {
        int tiles10; // the window's width in tenths of a tile
        std::vector<int> rows;
    } cases[] = {{12, {1, 1, 1, 1, 1}}, {35, {3, 2}}, {25, {2, 2, 1}}, {60, {5}}};
    for (const auto& c : cases) {
        window.resize(tile * c.tiles10 / 10, 700);
        const Placement shown = placement(window);
        EXPECT_EQ(shown.rows, c.rows) << c.tiles10 / 10.0 << " tiles wide";
        EXPECT_EQ(window.tileColumns(), c.rows.front());
        EXPECT_EQ(shown.ports.front(), "ttyUSB0");
        EXPECT_EQ(shown.ports.back(), "ttyUSB4");
    }
}

} // namespace lumbra
