// Runs the window tests inside one QApplication, on the offscreen platform unless told
// otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Qt, XCB and GLib are not built with the sanitizers: their futex-based locking is invisible to
// ThreadSanitizer, and Qt's X11 platform keeps one libdbus buffer until the process ends.
extern "C" __attribute__((used)) const char* __tsan_default_suppressions() {
    return "race:libQt6\n"
           "race:libxcb.so\n"
           "race:libglib-2.0.so\n"
           "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libglib-2.0.so\n";
}
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
