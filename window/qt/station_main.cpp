// lumbra-station: the station window, for production benches: every logger plugged in is
// updated (or verified) by itself, many at once.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "operator/Settings.h"
#include "operator/uStartup.h"
#include "station/StationPlaces.h"
#include "station/StationPresenter.h"
#include "station/Workers.h"
#include "window/qt/DesktopSessionGuard.h"
#include "window/qt/EndSignals.h"
#include "window/qt/ProgramStart.h"
#include "window/qt/StationWindow.h"
#include "window/qt/uDialogs.h"

namespace lumbra {

namespace {

constexpr int cUsageStatus = 2;

// What the command line does not give: the workers' program, the internal mode, and the
// results log's default place; an error text when there is no place for the log.
std::optional<std::string> completeConfig(const char* argv0, StationWindowConfig& config) {
    config.updater = updaterBeside(thisProgram(argv0));
    config.internalMode = readInternalMode(*defaultUserSettings());
    if (!config.logPath.empty())
        return std::nullopt;
    std::string error;
    config.logPath = defaultResultsLog(error);
    if (config.logPath.empty())
        return "No place for the results log: " + error + ". Name one with --log FILE.";
    return std::nullopt;
}

} // namespace

} // namespace lumbra

int main(int argc, char** argv) {
    using namespace lumbra;
    if (answeredInfoRequest(argc, argv, "lumbra-station", [] { std::printf("%s", stationWindowHelp().c_str()); }))
        return 0;
    if (!displayAvailable(argc, argv)) {
        std::fprintf(stderr, "lumbra-station: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                             "Start it on a desktop, or run the station in a terminal with lumbra-update-cli "
                             "station.\n");
        return 1;
    }
    QApplication application(argc, argv); // removes Qt's own options from argv
    QGuiApplication::setDesktopFileName(QStringLiteral("lumbra-station"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("lumbra-update")));

    StationWindowConfig config;
    if (const auto usage = parseStationWindowArgs({argv + 1, argv + argc}, config)) {
        showError(nullptr, QString::fromStdString(*usage));
        return cUsageStatus;
    }
    if (const auto error = completeConfig(argv[0], config)) {
        showError(nullptr, QString::fromStdString(*error));
        return 1;
    }
    const auto runner = threadStationRunner();
    StationWindow window;
    StationPresenter presenter(window, *runner, config, desktopSessionGuard(window));
    window.setPresenter(presenter);
    // Ended from outside (a shutdown, the session's end): the runs are cancelled through their
    // workers and logged before the program goes; exit, unlike quit, asks no window to close.
    onEndSignals(window, [&presenter] {
        presenter.sessionEnding();
        QCoreApplication::exit(0);
    });
    window.show();
    QTimer::singleShot(0, &window, [&presenter] { presenter.shown(); });
    return application.exec();
}
