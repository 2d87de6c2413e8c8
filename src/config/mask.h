#pragma once
// What the configuration report shows in place of an unset configuration and of a secret.
inline constexpr const char* kNotInit = "Not init";
inline constexpr const char* kMasked = "********";
