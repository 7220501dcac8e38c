// The window's session guard: the login manager's lock, and besides, where the desktop offers
// it, the desktop portal's request not to log out or suspend, which the desktop shows to the
// user with the run's reason.
#pragma once
#include <memory>

#include "operator/SessionGuard.h"

class QWidget;

namespace lumbra {

std::unique_ptr<SessionGuard> desktopSessionGuard(QWidget& window);

} // namespace lumbra
