// Drives one session guard by lines on standard input, for tests/operator/session_guard.py:
// "logind" or "desktop" makes the login manager's guard or the window's (with the desktop
// portal), "hold REASON" holds it, "release" gives it back, "destroy" ends the guard object.
// Each line is answered with "ok", followed by what hold returned; the process lives on until
// its input ends, so that what the guard gave back is not given back by the process's end.
#include <QApplication>
#include <QWidget>
#include <iostream>
#include <memory>
#include <string>

#include "operator/SessionGuard.h"
#include "window/qt/DesktopSessionGuard.h"

int main(int argc, char** argv) {
    using namespace lumbra;
    QApplication application(argc, argv);
    QWidget window;
    std::unique_ptr<SessionGuard> guard;
    for (std::string line; std::getline(std::cin, line);) {
        std::string answer;
        if (line == "logind")
            guard = windowSessionGuard(0);
        else if (line == "desktop")
            guard = desktopSessionGuard(window);
        else if (line.rfind("hold ", 0) == 0 && guard)
            answer = guard->hold(line.substr(5));
        else if (line == "release" && guard)
            guard->release();
        else if (line == "destroy")
            guard.reset();
        else
            answer = "unknown request: " + line;
        std::cout << "ok" << (answer.empty() ? "" : " " + answer) << std::endl;
    }
    return 0;
}
