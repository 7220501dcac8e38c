// Per-user settings that hold one fixed "intern" value.
#pragma once
#include <optional>

#include "operator/Settings.h"

namespace lumbra {

class FixedSettings : public UserSettings {
public:
    explicit FixedSettings(std::optional<int32_t> value) : value_(value) {}
    std::optional<int32_t> intern() const override { return value_; }
    std::string location() const override { return "(fixed test settings)"; }

private:
    std::optional<int32_t> value_;
};

} // namespace lumbra
