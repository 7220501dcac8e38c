/*
 * Creates the secondary windows, each constructed with the main window, and hands over all three
 * in one setForms() call.
 */
#include "ui/qt/uInitForms.h"

#include "ui/qt/uInfo.h"
#include "ui/qt/uMain.h"
#include "ui/qt/uMessage.h"
#include "ui/qt/uProtocol.h"

namespace lumbra {

void createForms(TfrmMain& frmMain) {
    auto* info = new TfrmInfo(&frmMain);
    auto* protocol = new TfrmProtocol(&frmMain);
    auto* message = new TfrmMessage(&frmMain);
    frmMain.setForms(info, protocol, message);
}

} // namespace lumbra
