/*
 * Parses ISO-8601 date-time text into system_clock instants. A Cursor consumes fixed-width digit
 * fields and single characters from the front of the text; read_fields takes the date, the
 * separator, the time and optional seconds with a fraction, then read_offset takes the zone
 * suffix, which must end the text. With an offset, the instant is the civil date and time counted
 * as UTC minus the offset; without one, mktime reads the fields as local time.
 */
#include "tools/iso_time.h"

#include <date/date.h>

#include <ctime>

namespace {

using Clock = std::chrono::system_clock;

// Reads fixed-width decimal fields from the front of a text.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Takes exactly `width` digits or fails. On failure the text is not advanced, though `value`
    // may hold a partial number.
    bool digits(int width, int& value) {
        if (text_.size() < static_cast<std::size_t>(width)) {
            return false;
        }
        value = 0;
        for (int i = 0; i < width; ++i) {
            const char c = text_[i];
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        text_.remove_prefix(width);
        return true;
    }

    bool skip(char c) {
        if (text_.empty() || text_.front() != c) {
            return false;
        }
        text_.remove_prefix(1);
        return true;
    }

    bool skip_any(std::string_view chars) {
        if (text_.empty() || chars.find(text_.front()) == std::string_view::npos) {
            return false;
        }
        text_.remove_prefix(1);
        return true;
    }

    bool at_end() const { return text_.empty(); }

  private:
    std::string_view text_;
};

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::chrono::microseconds fraction{0};
};

// No '.' or ',' means no fraction and success. Only the first six digits count and the rest are
// read and dropped; ".5" becomes 5 padded to 500000 µs, ".1234567" becomes 123456 µs.
bool read_fraction(Cursor& in, std::chrono::microseconds& fraction) {
    if (!in.skip('.') && !in.skip(',')) {
        return true;
    }
    int digit = 0;
    int places = 0;
    long long micros = 0;
    while (in.digits(1, digit)) {
        if (places < 6) {
            micros = micros * 10 + digit;
            ++places;
        }
    }
    if (places == 0) {
        return false;
    }
    for (; places < 6; ++places) {
        micros *= 10;
    }
    fraction = std::chrono::microseconds(micros);
    return true;
}

bool read_fields(Cursor& in, Fields& f) {
    const bool date = in.digits(4, f.year) && in.skip('-') && in.digits(2, f.month) &&
                      in.skip('-') && in.digits(2, f.day);
    if (!date || !in.skip_any("Tt ") || !in.digits(2, f.hour) || !in.skip(':') ||
        !in.digits(2, f.minute)) {
        return false;
    }
    // Seconds are optional, but a ':' must be followed by two digits. second < 60 rejects a leap
    // second; the day is checked later by the caller.
    if (in.skip(':') && !(in.digits(2, f.second) && read_fraction(in, f.fraction))) {
        return false;
    }
    return f.hour < 24 && f.minute < 60 && f.second < 60;
}

// The offset east of UTC; nothing when absent, false when malformed.
bool read_offset(Cursor& in, std::optional<std::chrono::minutes>& offset) {
    if (in.at_end()) {
        return true;
    }
    if (in.skip('Z') || in.skip('z')) {
        offset = std::chrono::minutes(0);
        return in.at_end();
    }
    const bool east = in.skip('+');
    if (!east && !in.skip('-')) {
        return false;
    }
    int hours = 0;
    int minutes = 0;
    if (!in.digits(2, hours)) {
        return false;
    }
    // Minutes are read only when text follows the hours, so "+05" is 300 minutes, and "+0530" and
    // "+05:30" are both 330.
    if (!in.at_end()) {
        in.skip(':');  // "+HH:MM" and "+HHMM" alike
        if (!in.digits(2, minutes)) {
            return false;
        }
    }
    if (!in.at_end() || hours > 23 || minutes > 59) {
        return false;
    }
    const std::chrono::minutes value(hours * 60 + minutes);
    // "-05:00" gives -300 minutes.
    offset = east ? value : -value;
    return true;
}

std::optional<Clock::time_point> local_instant(const Fields& f) {
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // -1 lets mktime decide whether daylight saving applies; its -1 result is taken as failure.
    tm.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return Clock::from_time_t(seconds) + f.fraction;
}

}  // namespace

std::optional<Clock::time_point> parse_iso_datetime(std::string_view text) {
    Cursor in(text);
    Fields f;
    std::optional<std::chrono::minutes> offset;
    if (!read_fields(in, f) || !read_offset(in, offset)) {
        return std::nullopt;
    }
    const date::year_month_day day{date::year(f.year), date::month(f.month), date::day(f.day)};
    // Rejects dates the field reads let through, such as 2023-02-30.
    if (!day.ok()) {
        return std::nullopt;
    }
    if (!offset) {
        return local_instant(f);
    }
    // "2024-01-01T12:00+02:00" gives 12:00 minus 120 minutes, 10:00 UTC.
    const auto utc = date::sys_days(day) + std::chrono::hours(f.hour) +
                     std::chrono::minutes(f.minute) + std::chrono::seconds(f.second) + f.fraction -
                     *offset;
    return std::chrono::time_point_cast<Clock::duration>(utc);
}
