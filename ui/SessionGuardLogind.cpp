/*
 * Both factories return a guard that holds nothing: hold() answers with a fixed text, release()
 * has nothing to undo, and the arguments are ignored.
 */
#include "ui/SessionGuard.h"

namespace lumbra {

namespace {

class NoSessionGuard final : public SessionGuard {
public:
    std::string hold(const std::string&) override { return "the login manager is not asked yet"; }
    void release() override {}
};

} // namespace

std::unique_ptr<SessionGuard> defaultSessionGuard(SessionEnding) {
    return std::make_unique<NoSessionGuard>();
}

std::unique_ptr<SessionGuard> windowSessionGuard(std::uintptr_t) {
    return std::make_unique<NoSessionGuard>();
}

} // namespace lumbra
