#include "engine/Cancel.h"

std::atomic<bool> gCancel{false};
