// The cancel request of a run: set by the window (or a signal), read by the link before
// every transfer attempt. requestCancel() (engine/Clock.h) also cuts short a pause.
#pragma once
#include <atomic>

namespace lumbra {

extern std::atomic<bool> gCancel;

} // namespace lumbra
