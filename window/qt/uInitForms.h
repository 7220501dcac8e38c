// Creates the secondary windows once the main window exists.
#pragma once

namespace lumbra {

class TfrmMain;

// The overview dialog, the report window and the notice window, in this order.
void createForms(TfrmMain& frmMain);

} // namespace lumbra
