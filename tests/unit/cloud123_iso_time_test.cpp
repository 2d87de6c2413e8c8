// Reading the expiry instants of access tokens.
#include <date/date.h>
#include <gtest/gtest.h>

#include "support/time_zone.h"
#include "tools/iso_time.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// 2030-01-01T00:00:00 UTC
const Clock::time_point kNewYear = date::sys_days(date::year(2030) / 1 / 1);

// 08:00 at +08:00 is midnight UTC. March 1st is 31 + 28 = 59 days after new year, since 2030 is
// not a leap year; fractions keep microseconds.
TEST(IsoTime, OffsetFormsDenoteTheirInstant) {
    const struct {
        const char* text;
        Clock::duration after_new_year;
    } cases[] = {
        {"2030-01-01T08:00:00+08:00", 0s},
        {"2030-01-01T00:00:00+00:00", 0s},
        {"2030-01-01T00:00:00Z", 0s},
        {"2029-12-31T19:00:00-05:00", 0s},
        {"2030-01-01T08:00:00+0800", 0s},
        {"2030-01-01 08:00:00+08", 0s},
        {"2030-01-01T05:30+05:30", 0s},
        {"2030-01-01T00:00:00.5Z", 500ms},
        {"2030-01-01T00:00:01.000250+00:00", 1s + 250us},
        {"2030-03-01T00:00:00+00:00", date::days(59)},
    };
    for (const auto& c : cases) {
        const auto instant = parse_iso_datetime(c.text);
        ASSERT_TRUE(instant.has_value()) << c.text;
        EXPECT_EQ(*instant, kNewYear + c.after_new_year) << c.text;
    }
}

// In POSIX TZ "EST+5" lies five hours west of UTC, so local midnight is 05:00 UTC, and "CST-8"
// gives −8h. The zone is restored at the end of each pass.
TEST(IsoTime, WithoutAnOffsetTheTimeIsLocal) {
    const struct {
        const char* tz;
        Clock::duration after_new_year;
    } cases[] = {{"UTC0", 0h}, {"EST+5", 5h}, {"CST-8", -8h}};
    for (const auto& c : cases) {
        stub::ScopedTimeZone zone(c.tz);
        const auto instant = parse_iso_datetime("2030-01-01T00:00:00");
        ASSERT_TRUE(instant.has_value()) << c.tz;
        EXPECT_EQ(*instant, kNewYear + c.after_new_year) << c.tz;
    }
}

// 2030-02-29 is refused because 2030 is not a leap year; hour 24, minute 60, partial offsets, an
// empty fraction, a one-digit month and trailing text are refused too.
TEST(IsoTime, OtherFormsAndImpossibleDatesGiveNothing) {
    for (const char* text :
         {"", "2030-01-01", "tomorrow", "2030-13-01T00:00:00Z", "2030-02-29T00:00:00Z",
          "2030-01-01T24:00:00Z", "2030-01-01T00:60:00Z",
          "2030-01-01T00:00:00+08:", "2030-01-01T00:00:00+8:00", "2030-01-01T00:00:00 junk",
          "2030-01-01T00:00:00.Z", "2030-1-01T00:00:00Z", "2030-01-01T00:00:00ZZ"}) {
        EXPECT_FALSE(parse_iso_datetime(text).has_value()) << text;
    }
}

}  // namespace
