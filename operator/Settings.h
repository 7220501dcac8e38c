// The per-user settings seam: the one integer "intern" that switches on the internal
// service mode. Read only; nothing is ever written.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lumbra {

class UserSettings {
public:
    virtual ~UserSettings() = default;
    // The value "intern"; nullopt when it is missing or not an integer.
    virtual std::optional<int32_t> intern() const = 0;
    // Where the value is kept, as the operator would look for it (help texts).
    virtual std::string location() const = 0;
};

// This user's settings on this platform (defined in the platform's file): a settings file
// on Linux, the registry on Windows.
std::unique_ptr<UserSettings> defaultUserSettings();

} // namespace lumbra
