// Linux: the converters on USB whose interface has no tty, from sysfs.
#pragma once
#include <filesystem>
#include <vector>

#include "operator/ClaimedConverter.h"

namespace lumbra {

// The USB devices under <sysRoot>/bus/usb/devices with a converter's ids and no ttyUSB
// under any of their interfaces, in natural order of their names; the holder is the
// interface's bound driver, and brltty where the driver is usbfs and a process of that name
// runs (found by reading <procDir>/<pid>/comm). A converter whose serial driver is bound is
// still being set up, not claimed.
std::vector<ClaimedConverter> claimedConvertersUnder(const std::filesystem::path& sysRoot,
                                                     const std::filesystem::path& procDir);

} // namespace lumbra
