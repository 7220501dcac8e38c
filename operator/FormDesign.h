// The design sizes of the windows in pixels at the resolution each was designed at; every
// front end scales them to the screen.
#pragma once

namespace lumbra {

namespace mainDesign {
inline constexpr int cDpi = 120;
inline constexpr int cPanelWidth = 444;
inline constexpr int cPanelHeight = 201;
inline constexpr int cPanelMargin = 17;
inline constexpr int cPortBoxWidth = 329;
inline constexpr int cProgressWidth = 409;
inline constexpr int cProgressHeight = 33;
inline constexpr int cButtonWidth = 139; // Close and Cancel; Update and File share it in file mode 2
inline constexpr int cButtonHeight = 41;
inline constexpr int cFileButtonGap = 8;
} // namespace mainDesign

// The firmware overview.
namespace infoDesign {
inline constexpr int cDpi = 96;
inline constexpr int cClientWidth = 318;
inline constexpr int cClientHeight = 209;
inline constexpr int cPanelHeight = 37;
inline constexpr int cButtonLeft = 13;
inline constexpr int cButtonTop = 7;
inline constexpr int cButtonWidth = 98;
inline constexpr int cButtonHeight = 24;
inline constexpr int cColumnExtra = 5;  // added to the larger of header and content width
inline constexpr int cClientExtra = 30; // client width beyond the columns
} // namespace infoDesign

// The notice window.
namespace messageDesign {
inline constexpr int cDpi = 120;
inline constexpr int cClientWidth = 435;
inline constexpr int cClientHeight = 101;
inline constexpr int cMemoMargin = 3;
inline constexpr int cPanelHeight = 45;
inline constexpr int cButtonWidth = 93;
inline constexpr int cButtonHeight = 39;
inline constexpr int cButtonMargin = 3;
inline constexpr int cInset = 10; // from the main window's sides and bottom
} // namespace messageDesign

// The report window.
namespace protocolDesign {
inline constexpr int cDpi = 96;
inline constexpr int cClientWidth = 454;
inline constexpr int cClientHeight = 141;
} // namespace protocolDesign

} // namespace lumbra
