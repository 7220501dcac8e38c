// The main window as the presenter sees it: the operations the notification handler uses
// (MainWindowOps) and the few the operator's flows add. A window implements this and draws;
// the flows themselves are MainPresenter's.
#pragma once
#include <string>
#include <vector>

#include "operator/MainWindowOps.h"
#include "operator/uPortList.h"
#include "operator/uRunControl.h"

namespace lumbra {

class MainView : public MainWindowOps {
public:
    // A modal question titled "Confirm" with the buttons "Yes" and "No"; true only for "Yes".
    virtual bool ask(const Question& question) = 0;
    // Full name of a file the operator picked in the open-file dialog, which starts in the
    // program's folder; empty when cancelled.
    virtual std::string chooseFile() = 0;
    // A modal message for a failure the operator should see.
    virtual void showError(const std::string& text) = 0;
    // The firmware overview, modal, over the main window.
    virtual void showOverview() = 0;
    // Shows the report window (it is created hidden).
    virtual void showReportWindow() = 0;
    // The report's lines as shown, time stamps included.
    virtual std::vector<std::string> reportLines() const = 0;

    // Start-up: the File button and the "File version" item (file mode 2), and the "Read
    // info only" check box, which starts cleared.
    virtual void showOptionalControls(bool fileControls, bool infoOnlyBox) = 0;
    // Start-up: the port box's items, and its text (the matching item selected, if any).
    virtual void showPorts(const std::vector<std::string>& items, const std::string& text) = 0;
    // The port box as port arrivals and removals refill it.
    virtual PortBox& portBox() = 0;

    // Closes the main window after a run that ended on the close question; the window's own
    // close then finds the presenter's closeRequested() true.
    virtual void closeWindow() = 0;
    // Hands every worker notification already queued for the window thread to the presenter
    // now, in posting order (the session is ending and the event loop runs no more).
    virtual void deliverPendingNotifications() = 0;
};

} // namespace lumbra
