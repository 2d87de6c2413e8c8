#pragma once
// Reading ISO-8601 date-time text.
#include <chrono>
#include <optional>
#include <string_view>

// The instant that `text` denotes: "YYYY-MM-DD", "T" or a blank, "HH:MM", optionally ":SS" and a
// fraction, then "Z", an offset "+HH:MM", "+HHMM" or "+HH" (or with "-"), or nothing, in which
// case the time is local time. Nothing when the text has another form or names no real date.
std::optional<std::chrono::system_clock::time_point> parse_iso_datetime(std::string_view text);
