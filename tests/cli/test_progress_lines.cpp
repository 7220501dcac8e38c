// The progress display where a terminal cannot redraw a line: plain lines, one per tenth.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/ProgressBar.h"

namespace lumbra {

// Feeds percentages to a ProgressBar that writes to a string stream and compares the text of the
// styles lines, none and live.
TEST(ProgressLines, OneLinePerTenthAndAgainAfterARestart) {
    std::ostringstream out;
    ProgressBar bar(out, ProgressBar::Style::lines);
    // Each line names the tenth reached, not the percentage: 27 gives 20%, and the jump to 99
    // gives 90% alone, without the tenths between.
    for (const int percent : {0, 3, 9, 10, 15, 27, 99})
        bar.show(percent);
    bar.hide();
    bar.restore();
    bar.show(2); // a restarted run
    bar.show(100);
    bar.finish();
    EXPECT_EQ(out.str(), "Progress 0%\nProgress 10%\nProgress 20%\nProgress 90%\nProgress 0%\nProgress 100%\n");
}

TEST(ProgressLines, NoneWritesNothingAndLiveRedrawsInPlace) {
    std::ostringstream none;
    ProgressBar quiet(none, ProgressBar::Style::none);
    quiet.show(50);
    quiet.finish();
    EXPECT_TRUE(none.str().empty());

    std::ostringstream live;
    ProgressBar bar(live, ProgressBar::Style::live);
    bar.show(50);
    EXPECT_EQ(live.str().find('\n'), std::string::npos);
    EXPECT_EQ(live.str().front(), '\r');
    EXPECT_NE(live.str().find("] 50%"), std::string::npos);
}

} // namespace lumbra
