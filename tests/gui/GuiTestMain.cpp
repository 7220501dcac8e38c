// Runs the window tests inside one QApplication, on the offscreen platform unless told
// otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "engine/uLumbraCommThread.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    gCommThreadClass = createCommThread<TLumbraCommThread>;
    return RUN_ALL_TESTS();
}
