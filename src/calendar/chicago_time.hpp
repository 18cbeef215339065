// Dates and clock times of the calendar: every shown or created time is in America/Chicago,
// whatever the computer's own zone, with that zone's daylight-saving rules from the system's
// time-zone database.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lf::calendar {

struct CivilDate {
  int year = 0;
  unsigned month = 0, day = 0;
};

struct ClockTime {
  unsigned hour = 0, minute = 0, second = 0;
};

// Strict fixed-form readers. Their error texts are the ones the screens show:
// "input contains invalid characters", "premature end of input", "trailing input",
// "input is out of range".
Result<CivilDate> parse_date(std::string_view text);  // "%Y-%m-%d", e.g. 2025-01-15
Result<ClockTime> parse_clock(std::string_view text);  // "%H:%M", 24-hour, e.g. 09:00

// An RFC 3339 date-time with offset ("2025-01-15T09:00:00-06:00", "...Z", fractions allowed)
// as Unix seconds (fractions dropped toward the past).
Result<int64_t> parse_rfc3339(std::string_view text);
// The calendar date at the head of an RFC 3339 date-time text, which must be complete and valid.
Result<CivilDate> rfc3339_date(std::string_view text);

// A local wall time in America/Chicago as Unix seconds. A time skipped when daylight-saving
// time begins reads as the moment of the change; one repeated when it ends as its earlier instant.
int64_t chicago_to_unix(const CivilDate& d, const ClockTime& t);

// Why a wall time does not exist on that day in Chicago, or nothing when it does: "2:30 AM does
// not exist on March 8, 2026: clocks move forward from 2:00 to 3:00 AM."
std::optional<std::string> chicago_skipped(const CivilDate& d, const ClockTime& t);

struct ChicagoParts {
  std::string date;   // 2024-05-07
  std::string clock;  // 9:30am, 12:05pm, 12:00am
};
ChicagoParts chicago_parts(int64_t unix_seconds);
std::string chicago_clock(int64_t unix_seconds);

// UTC RFC 3339 text with whole seconds and the suffix Z: 2025-01-15T15:00:00Z.
std::string utc_text(int64_t unix_seconds);

}  // namespace lf::calendar
