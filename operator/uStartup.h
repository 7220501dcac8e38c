// Start-up configuration shared by the window and the command-line updater: the per-user
// internal-mode setting and the command-line options set the run flags.
#pragma once
#include <string>
#include <vector>

#include "operator/Settings.h"

namespace lumbra {

// True when the setting "intern" equals the access code of this build.
bool readInternalMode(const UserSettings& settings);

// Stores the parameters for getOption, reads the internal mode and applies the options
// "cc:", "cf:", "cp:" (internal mode only), "mf:" and "f:" (internal mode only), in this
// order, to the run flags. Returns whether the internal mode is on.
bool configureStartup(const std::vector<std::string>& parameters, const UserSettings& settings);

} // namespace lumbra
