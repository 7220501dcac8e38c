// The command identifiers of the main window's controls and menu items: what a click on one
// sends in WM_COMMAND. Tools that drive the window (the window tests) post the same.
#pragma once

namespace lumbra {

enum MainCommand : int {
    idPort = 100,
    idProg,
    idFile,
    idClose,
    idCancel,
    idInfoOnly,
    idStatus,
    idMenuFirmware = 200,
    idMenuFileVersion,
    idMenuExit,
};

} // namespace lumbra
