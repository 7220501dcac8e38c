// lumbra-update: the desktop window that replaces the firmware of a Lumbra logger.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <string>
#include <vector>

#include "operator/Settings.h"
#include "window/qt/EndSignals.h"
#include "window/qt/ProgramStart.h"
#include "window/qt/uInitForms.h"
#include "window/qt/uMain.h"

namespace lumbra {

namespace {

void printUsage() {
    std::printf("Usage: lumbra-update [OPTION]...\n"
                "Replaces the firmware of a Lumbra data logger through a serial port.\n"
                "\n"
                "Options are written as one parameter each, key and value together:\n"
                "  mf:+         format the logger's measurement memory after the update\n"
                "  mf:-         do not format it (the default)\n"
                "  port:NAME    put NAME into the port box (a device such as ttyUSB0 or a path\n"
                "               such as /dev/pts/5)\n"
                "  report:FILE  save the report to FILE when the window closes\n"
                "In the internal service mode also:\n"
                "  cc:-  cp:-   do not check the image's class / platform against the logger\n"
                "  cf:-         do not check the logger's running firmware\n"
                "  f:+          offer updates from image files (the \"File\" button)\n"
                "The internal service mode is on when the line intern=<access code> stands in\n"
                "  %s\n"
                "\n"
                "  --help       show this help and exit\n"
                "  --version    show the version and exit\n",
                defaultUserSettings()->location().c_str());
}

} // namespace

} // namespace lumbra

int main(int argc, char** argv) {
    using namespace lumbra;
    if (answeredInfoRequest(argc, argv, "lumbra-update", printUsage))
        return 0;
    if (!displayAvailable(argc, argv)) {
        std::fprintf(stderr, "lumbra-update: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                             "Start it on a desktop, or update from a terminal with lumbra-update-cli.\n");
        return 1;
    }
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("lumbra-update"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("lumbra-update")));

    MainEnvironment environment;
    environment.parameters.assign(argv + 1, argv + argc); // Qt's own options are removed by now
    TfrmMain frmMain(environment);
    createForms(frmMain);
    // Ended from outside (a shutdown, the session's end, Ctrl+C in its terminal): the run is
    // cancelled through its worker and the report saved before the program goes with 0, as
    // after a close; exit, unlike quit, asks no window to close.
    onEndSignals(frmMain, [&frmMain] {
        frmMain.endedFromOutside();
        QCoreApplication::exit(0);
    });
    frmMain.show();
    return application.exec();
}
