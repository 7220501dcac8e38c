/*
 * Passes frmMain three newly allocated windows, each constructed with frmMain itself, which must
 * therefore exist already.
 */
#include "ui/uInitForms.h"

#include "ui/uInfo.h"
#include "ui/uMain.h"
#include "ui/uMessage.h"
#include "ui/uProtocol.h"

void createForms(TfrmMain& frmMain) {
    auto* info = new TfrmInfo(&frmMain);
    auto* protocol = new TfrmProtocol(&frmMain);
    auto* message = new TfrmMessage(&frmMain);
    frmMain.setForms(info, protocol, message);
}
