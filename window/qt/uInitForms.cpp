/*
 * Creates the secondary windows with the main window as their parent and then hands it all three
 * in one setForms() call.
 */
#include "window/qt/uInitForms.h"

#include "window/qt/uInfo.h"
#include "window/qt/uMain.h"
#include "window/qt/uMessage.h"
#include "window/qt/uProtocol.h"

namespace lumbra {

void createForms(TfrmMain& frmMain) {
    auto* info = new TfrmInfo(&frmMain);
    auto* protocol = new TfrmProtocol(&frmMain);
    auto* message = new TfrmMessage(&frmMain);
    frmMain.setForms(info, protocol, message);
}

} // namespace lumbra
