// The pieces listing lines are made of: white-space separated fields (any Unicode white space),
// numbers, clocks and the date shapes servers write, and the ordering key a date gives.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lf::transfer::listing {

struct Token {
  std::string_view text;
  size_t end;  // byte offset just past the token in the line
};
using Tokens = std::vector<Token>;

// Fills `out` (cleared first) with the fields of `line`.
void split_fields(std::string_view line, Tokens& out);

bool is_space_at(std::string_view s, size_t i, size_t* len = nullptr);
std::string_view trim_start(std::string_view s);
bool all_space(std::string_view s);
bool starts_with_space(std::string_view s);

// The rest of the line after a field, its leading white space off (columns padded to width).
std::string_view rest_after(std::string_view line, size_t end);
// The rest of the line after a field and the one space that separates it.
std::string_view rest_after_one_space(std::string_view line, size_t end);

bool all_digits(std::string_view s);
uint64_t digits_value(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
std::vector<std::string_view> split_on(std::string_view s, char sep);

// "1,024" or "1024".
std::optional<uint64_t> grouped_number(std::string_view s);
// "33.5k", "2KB", "7M": a size written with a unit (of 1024).
std::optional<uint64_t> unit_size(std::string_view s);

// "jan".."dec" in any case: 1..12, else 0.
int month_number(std::string_view s);
bool is_day(std::string_view s);
bool is_year(std::string_view s);

struct Clock {
  uint64_t hour = 0, minute = 0;
};
// H:MM or HH:MM, with optional :SS and fraction.
std::optional<Clock> clock_of(std::string_view s);
// A clock with AM or PM at its end (or none: 24 hours).
std::optional<Clock> clock_12_of(std::string_view s);

struct Ymd {
  uint64_t year = 0, month = 0, day = 0;
};
// YYYY<sep>MM<sep>DD.
std::optional<Ymd> ymd_of(std::string_view s, char sep);
// A year as written in DOS-like dates: two digits around 2000, three counted from 1900, four as
// they are.
uint64_t dos_year(uint64_t y, size_t digits);

// The ordering key of a date and time read in full (month and day count from one).
uint64_t approx_millis(uint64_t year, uint64_t month, uint64_t day, uint64_t hour, uint64_t minute);
uint64_t approx_from_epoch(uint64_t secs);

struct DateAt {
  size_t last;  // index of the date's last token
  uint64_t millis;
  bool numeric_without_time;  // "2004.07.15": columns padded after it
};
// The date of a UNIX-like line starting at token i, in any of the shapes servers write:
// "Jan 5 12:30", "Jan 5 2020", "Jan 5, 2020 [12:30]", "14 Dec 09:30", "2025-06-07 [21:22[:33] [+0200]]",
// "2025/06/07", "2004.07.15", "09-26 2000", "09-26 13:45", "24-04-2003 17:12", "01-jun-99".
std::optional<DateAt> unix_date_at(const Tokens& t, size_t i, uint64_t now_secs);

}  // namespace lf::transfer::listing
