// TfrmProtocol: the report window, a time-stamped log of the current run.
#pragma once
#include <QMargins>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

class QMenu;
class QPlainTextEdit;

namespace lumbra {

class TfrmProtocol : public QWidget {
    Q_OBJECT
public:
    // Created hidden, docked under the main window with the main window's width.
    explicit TfrmProtocol(QWidget* mainWindow);

    // Appends "hh-nn-ss -> sLine" and keeps it in view.
    void Add(const std::string& sLine);
    void Clear();
    QStringList lines() const;
    std::vector<std::string> reportLines() const;

    // Moves the window under the main window unless it already lies there.
    void dockUnder(const QRect& mainFrame);
    // As wide as the main window, and docked under it. Repeated when a window is first
    // shown, since only then are the frames of both known.
    void fitToMainWindow();
    // Context-menu actions.
    void copyToClipboard() const;
    void saveAs();

protected:
    void showEvent(QShowEvent* event) override;
    // The report offers no close box; where a window manager draws one anyway, it does nothing.
    void closeEvent(QCloseEvent* event) override;
    // A window manager frames the window after mapping it: docked again once the frame is known.
    void moveEvent(QMoveEvent* event) override;

private:
    void FormCreate();
    void createContextMenu();

    QPlainTextEdit* Memo1;
    QMenu* contextMenu_ = nullptr;
    bool shownBefore_ = false;
    QMargins dockedFrame_; // the frame this window had when it was last docked
};

} // namespace lumbra
