#pragma once
// Switches the process's local time zone for one test.
#include <optional>
#include <string>

namespace stub {

class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& tz);  // a POSIX TZ value, e.g. "EST+5"
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

}  // namespace stub
