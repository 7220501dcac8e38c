// The command identifiers of the windows' controls and menu items: what a click on one sends
// in WM_COMMAND. Tools that drive or read the windows (the window tests) use the same.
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

// The station window's controls; its tiles are numbered from idStationTileFirst in the order
// they were made (a tile's place in the grid is its port's).
enum StationControlId : int {
    idStationUpdate = 300,
    idStationVerify,
    idStationFile,
    idStationFileName,
    idStationStart,
    idStationStop,
    idStationLog,
    idStationStatus,
    idStationUpdated,
    idStationFailed,
    idStationVerified,
    idStationDiffers,
    idStationYield,
    idStationAverage,
    idStationTiles,
    idStationReportText,
    idStationWarning,
    idStationTileFirst = 1000,
};

} // namespace lumbra
