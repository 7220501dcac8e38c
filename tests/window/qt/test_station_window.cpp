// The station window's tiles as the presenter places them: in its order after inserts and
// removals, and laid out again in as many columns as the window's width allows; each tile's
// colour as drawn; each counter under its own caption.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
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

// The label of window showing text, nullptr when none or more than one.
QLabel* labelWithText(const QWidget& window, const QString& text) {
    QLabel* found = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == text) {
            if (found)
                return nullptr;
            found = label;
        }
    return found;
}

QRect placeIn(const QWidget& window, const QWidget& widget) {
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// The colour families the tiles' states are told apart by: hues in degrees, or a grey.
struct ToneCase {
    const char* state;
    TileTone tone;
    bool grey;
    int hueFrom, hueTo;
};

// clang-format off
constexpr ToneCase cToneCases[] = {
    {"waiting",   TileTone::waiting, true,  0,   0},
    {"updating",  TileTone::busy,    false, 190, 250},  // blue
    {"updated",   TileTone::passed,  false, 90,  150},  // green
    {"differs",   TileTone::failed,  false, -20, 20},   // red
    {"cancelled", TileTone::warning, false, 30,  60},   // amber
};
// clang-format on

int signedHue(const QColor& colour) {
    const int hue = colour.hsvHue();
    return hue > 180 + 90 ? hue - 360 : hue;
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

// A converter's serial number (or a port's name, a worker's result) with markup is shown as
// the text it is: a tile at 29 % never shows a big green PASSED.
TEST(StationWindowTiles, ShowMarkupAsText) {
    const std::string markup = "<font color=green size=7><b>PASSED</b></font>";
    StationWindow window;
    window.show();
    TileView tile = tileFor(markup);
    tile.serial = tile.logger = tile.result = tile.elapsed = markup;
    tile.state = "updating";
    tile.tone = TileTone::busy;
    tile.progress = 29;
    window.insertTile(0, tile);
    StationControls controls;
    controls.fileVisible = true;
    controls.fileName = controls.status = markup;
    window.showControls(controls);
    QApplication::processEvents();

    QWidget* shown = window.findChild<QWidget*>(QStringLiteral("tile"));
    ASSERT_TRUE(shown);
    const QList<QLabel*> labels = shown->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 6);
    for (QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("tileSerial"))->text().toStdString(), "Converter " + markup);
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("tileResult"))->text().toStdString(), markup);
    for (const char* name : {"lblStatus", "lblImageFile"}) {
        QLabel* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        EXPECT_EQ(label->text().toStdString(), markup) << name;
    }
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

// A tile's background as it is drawn, beside its frame: the tone the presenter chose, never
// the colour of another.
TEST(StationTiles, DrawTheirStatesColour) {
    for (const ToneCase& c : cToneCases) {
        SCOPED_TRACE(c.state);
        StationTile tile(nullptr, [](StationTile&) {});
        TileView view = tileFor("ttyUSB0");
        view.state = c.state;
        view.tone = c.tone;
        tile.show(view);
        const QColor drawn = tile.grab().toImage().pixelColor(4, 4);
        // Saturation out of 255: the tones are pale, a grey has none.
        if (c.grey) {
            EXPECT_LT(drawn.hsvSaturation(), 10) << drawn.name().toStdString();
            continue;
        }
        EXPECT_GT(drawn.hsvSaturation(), 25) << drawn.name().toStdString();
        EXPECT_GE(signedHue(drawn), c.hueFrom) << drawn.name().toStdString();
        EXPECT_LE(signedHue(drawn), c.hueTo) << drawn.name().toStdString();
    }
}

// Each counter's value stands in its caption's column, right under it.
TEST(StationWindowCounters, EachValueUnderItsOwnCaption) {
    StationWindow window;
    window.resize(1200, 700);
    window.show();
    StationCounters counters;
    counters.updated = 11;
    counters.failed = 22;
    counters.verified = 33;
    counters.differs = 44;
    counters.yield = "55.5 %";
    counters.average = "6:06";
    window.showCounters(counters);
    QApplication::processEvents();
    const struct {
        const char* caption;
        const char* value;
    } cases[] = {{"Updated", "11"}, {"Failed", "22"},    {"Verified", "33"},
                 {"Differs", "44"}, {"Yield", "55.5 %"}, {"Average time", "6:06"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QLabel* caption = labelWithText(window, QString::fromLatin1(c.caption));
        const QLabel* value = labelWithText(window, QString::fromLatin1(c.value));
        ASSERT_NE(caption, nullptr);
        ASSERT_NE(value, nullptr);
        const QRect above = placeIn(window, *caption);
        const QRect below = placeIn(window, *value);
        EXPECT_LE(above.bottom(), below.top()) << "the value under the caption";
        EXPECT_LT(below.top() - above.bottom(), 2 * caption->height()) << "right under it";
        EXPECT_LT(below.left(), above.center().x()) << "in its column";
        EXPECT_GT(below.right(), above.center().x()) << "in its column";
        EXPECT_EQ(value->accessibleName().toStdString(), std::string(c.caption) + ": " + c.value);
    }
}

} // namespace lumbra
