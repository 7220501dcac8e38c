// lumbra-bench-window PORT: one unattended update through the window, so that its cost can
// be measured. Every question is answered "Yes", "Update" is pressed once the window is
// up, and the program quits when the run has ended. Exit status 0 when the status bar
// shows the update completed, 1 otherwise.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "window/qt/uDialogs.h"
#include "window/qt/uInitForms.h"
#include "window/qt/uMain.h"

namespace lumbra {

namespace {

class YesDialogs : public ModalDialogs {
public:
    int exec(QDialog& dialog) override {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            QAbstractButton* choice = box->defaultButton();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("Yes"))
                    choice = button;
            if (choice)
                choice->click();
            return box->result();
        }
        dialog.accept();
        return dialog.result();
    }
};

// Presses "Update", then quits once the run it started has ended.
void driveOneRun(TfrmMain& window) {
    auto* update = window.findChild<QPushButton*>(QStringLiteral("btnProg"));
    if (!update) {
        std::fprintf(stderr, "lumbra-bench-window: no Update button\n");
        QApplication::exit(1);
        return;
    }
    update->click();
    auto* watch = new QTimer(&window);
    QObject::connect(watch, &QTimer::timeout, &window, [&window] {
        if (!window.runActive())
            QApplication::exit(0);
    });
    watch->start(100);
}

} // namespace

} // namespace lumbra

int main(int argc, char** argv) {
    using namespace lumbra;
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumbra-bench-window PORT\n");
        return 2;
    }
    YesDialogs dialogs;
    setCurrentDialogs(&dialogs);

    MainEnvironment environment;
    environment.parameters = {std::string("port:") + argv[1]};
    TfrmMain frmMain(environment);
    createForms(frmMain);
    frmMain.show();
    QTimer::singleShot(0, &frmMain, [&frmMain] { driveOneRun(frmMain); });
    const int status = application.exec();
    const QString outcome = frmMain.statusText();
    setCurrentDialogs(nullptr);
    std::printf("%s\n", outcome.toLocal8Bit().constData());
    return status == 0 && outcome.contains(QStringLiteral("succesfully completed")) ? 0 : 1;
}
