/*
 * Saves TZ if it is set, installs the given value and calls tzset so local-time conversions see it
 * at once; the destructor puts back the saved value, or unsets TZ, and calls tzset again.
 */
#include "support/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace stub {

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
    if (const char* current = std::getenv("TZ")) {
        saved_ = current;
    }
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (saved_) {
        ::setenv("TZ", saved_->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace stub
