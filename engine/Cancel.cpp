#include "engine/Cancel.h"

namespace lumbra {

std::atomic<bool> gCancel{false};

} // namespace lumbra
