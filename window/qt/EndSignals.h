// The signals that end a program from outside (SIGTERM from a shutdown, SIGHUP when its
// session goes, SIGINT) taken on the event loop's thread instead of ending the process at
// once, so that the program first finishes what must not be lost.
#pragma once
#include <functional>

class QObject;

namespace lumbra {

// Calls ended on context's thread each time one of them arrives, for the life of context.
void onEndSignals(QObject& context, std::function<void()> ended);

} // namespace lumbra
