/*
 * Cuts a listing line into fields and reads numbers, clocks and dates out of them, so that a line
 * reader can try one shape after another. split_fields gives views with their end offsets,
 * unix_date_at recognises a date from a given field on, and the end of the date's last field then
 * tells rest_after or rest_after_one_space where the name starts. A text that does not fit gives
 * an empty optional, false or 0. Nothing is kept between calls, and the views point into the
 * caller's line, which must outlive them.
 */
#include "transfer/listing_fields.hpp"

#include <algorithm>
#include <ctime>

#include "common/ascii.hpp"
#include "transfer/listing_parse.hpp"

namespace lf::transfer::listing {

namespace {

// Decodes the code point at `i` (advancing it); invalid bytes count as one non-space unit.
uint32_t next_code_point(std::string_view s, size_t& i) {
  // `i` must be inside `s`. The lead byte's top bits give the length: 0xC2 >> 5 is 6, so two
  // bytes, and C2 A0 becomes (2 << 6) | 0x20 = 0xA0, the no-break space.
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // A stray continuation byte or a sequence cut off by the end moves on by one byte, so scanning
  // loops keep advancing and the next byte gets its own reading.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

bool is_unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A month is a twelfth of the 365-day year. listing_parse.cpp has the same three values for its
// own date sums, and both kinds of key end up in FileEntry::modified, so they must change
// together.
constexpr uint64_t kMonth = 2'628'000;
constexpr uint64_t kDay = 86'400;
constexpr uint64_t kYear = 31'536'000;

// The subtraction is unsigned: without the test a year before 1970 would wrap to a huge key.
uint64_t year_part(uint64_t year) { return year < 1970 ? 0 : (year - 1970) * kYear; }

// The pivot is 70: 69 gives 2069 and 70 gives 1970. A three-digit 103 also comes through here from
// dos_year and gives 2003.
uint64_t two_digit_year(uint64_t yy) { return yy < 70 ? 2000 + yy : 1900 + yy; }

bool is_zone(std::string_view z) {
  return z.size() == 5 && (z[0] == '+' || z[0] == '-') && all_digits(z.substr(1));
}

// "09-26" (month and day) or "24-04-2003" (day, month, year), digits only.
std::optional<std::vector<std::string_view>> numeric_parts(std::string_view s, char sep, size_t count) {
  auto p = split_on(s, sep);
  if (p.size() != count) return std::nullopt;
  // Only digits are checked here; widths and ranges are left to the caller. An empty part fails
  // too, so "09-" is refused.
  for (auto part : p)
    if (!all_digits(part)) return std::nullopt;
  return p;
}

}  // namespace

// `i` must be inside `s`. `len`, when given, receives the byte length of the character there,
// space or not.
bool is_space_at(std::string_view s, size_t i, size_t* len) {
  size_t j = i;
  bool sp = is_unicode_space(next_code_point(s, j));
  if (len) *len = j - i;
  return sp;
}

void split_fields(std::string_view line, Tokens& out) {
  out.clear();
  size_t i = 0, start = 0;
  bool in_token = false;
  const size_t n = line.size();
  while (i < n) {
    size_t at = i;
    auto b = static_cast<unsigned char>(line[i]);
    bool space;
    // ASCII bytes skip the decoder; the set tested must stay equal to the part of is_unicode_space
    // below 0x80.
    if (b < 0x80) {
      space = b == ' ' || (b >= 0x09 && b <= 0x0D);
      ++i;
    } else {
      space = is_unicode_space(next_code_point(line, i));
    }
    if (space && in_token) {
      // `at` is where the space begins, not where it ends, so the token's end leaves the separator
      // in the rest of the line for the rest_after functions.
      out.push_back({line.substr(start, at - start), at});
      in_token = false;
    } else if (!space && !in_token) {
      start = at;
      in_token = true;
    }
  }
  if (in_token) out.push_back({line.substr(start), n});
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    if (!is_unicode_space(next_code_point(s, i))) return s.substr(at);
  }
  return {};
}

bool all_space(std::string_view s) { return trim_start(s).empty(); }

bool starts_with_space(std::string_view s) { return !s.empty() && is_space_at(s, 0); }

std::string_view rest_after(std::string_view line, size_t end) { return trim_start(line.substr(end)); }

// Drops a single character after the field, so a name keeps spaces of its own: with two spaces
// before "a", the result is " a". At the end of the line it is empty.
std::string_view rest_after_one_space(std::string_view line, size_t end) {
  size_t i = end;
  if (i < line.size()) next_code_point(line, i);
  return line.substr(std::min(i, line.size()));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives 0 for a number too large for 64 bits as well as for unreadable text, and parse_unsigned
// takes a leading '+'; callers that need plain digits test all_digits first.
uint64_t digits_value(std::string_view s) { return parse_unsigned(s).value_or(0); }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ascii_ci(a, ascii_lower(b));
}

// Empty parts are kept and there is at least one part: "a--b" gives "a", "" and "b", and an empty
// text gives one empty part. Callers rely on this when they check the count.
std::vector<std::string_view> split_on(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

std::optional<uint64_t> grouped_number(std::string_view s) {
  // Commas may stand anywhere but at the ends; the width of the groups is not checked, so "1,23"
  // reads as 123.
  if (s.empty() || s.front() == ',' || s.back() == ',') return std::nullopt;
  std::string digits;
  for (char c : s) {
    if (c == ',') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  return parse_unsigned(digits);
}

std::optional<uint64_t> unit_size(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0 || i > 15) return std::nullopt;
  uint64_t whole = digits_value(s.substr(0, i));
  uint64_t tenths = 0;
  if (i < s.size() && s[i] == '.') {
    // Exactly one decimal is read: in "1.25k" the "5k" left over is no unit, and the text is
    // refused.
    if (i + 1 >= s.size() || s[i + 1] < '0' || s[i + 1] > '9') return std::nullopt;
    tenths = static_cast<uint64_t>(s[i + 1] - '0');
    i += 2;
  }
  auto unit = ascii_lower(s.substr(i));
  uint64_t mult = unit == "k" || unit == "kb" ? 1ull << 10 : unit == "m" || unit == "mb" ? 1ull << 20
                                                            : unit == "g" || unit == "gb" ? 1ull << 30 : 0;
  // A unit is required, so a bare "1024" is refused here and left to the plain number readers.
  if (mult == 0) return std::nullopt;
  // Integer sums only: "33.5k" is 33 * 1024 + 5 * 1024 / 10 = 34304.
  return whole * mult + tenths * mult / 10;
}

int month_number(std::string_view s) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return 0;
  char m[3];
  for (int k = 0; k < 3; ++k) m[k] = static_cast<char>(s[k] >= 'A' && s[k] <= 'Z' ? s[k] + 32 : s[k]);
  for (int k = 0; k < 12; ++k)
    if (m[0] == kMonths[k][0] && m[1] == kMonths[k][1] && m[2] == kMonths[k][2]) return k + 1;
  return 0;
}

bool is_day(std::string_view s) {
  return s.size() <= 2 && all_digits(s) && digits_value(s) >= 1 && digits_value(s) <= 31;
}

bool is_year(std::string_view s) { return s.size() == 4 && all_digits(s); }

std::optional<Clock> clock_of(std::string_view s) {
  auto c1 = s.find(':');
  if (c1 == std::string_view::npos || c1 == 0 || c1 > 2) return std::nullopt;
  auto h = s.substr(0, c1), rest = s.substr(c1 + 1);
  if (rest.size() < 2 || !all_digits(h) || !all_digits(rest.substr(0, 2))) return std::nullopt;
  auto m = rest.substr(0, 2);
  rest.remove_prefix(2);
  // Seconds and a fraction must be well formed but are then dropped: "21:22:33.123" gives 21:22,
  // while "21:22x" is no clock.
  if (!rest.empty()) {
    if (rest[0] != ':' || rest.size() < 3 || !all_digits(rest.substr(1, 2))) return std::nullopt;
    rest.remove_prefix(3);
    if (!rest.empty() && (rest[0] != '.' || !all_digits(rest.substr(1)))) return std::nullopt;
  }
  Clock c{digits_value(h), digits_value(m)};
  if (c.hour > 23 || c.minute > 59) return std::nullopt;
  return c;
}

std::optional<Clock> clock_12_of(std::string_view s) {
  if (s.size() < 3) return std::nullopt;
  std::string suffix = ascii_lower(s.substr(s.size() - 2));
  if (suffix != "am" && suffix != "pm") return clock_of(s);
  auto c = clock_of(s.substr(0, s.size() - 2));
  if (!c || c->hour > 12) return std::nullopt;
  // Noon and midnight are the odd cases: "12:05PM" stays 12:05, "12:05AM" becomes 0:05, and
  // "03:04PM" becomes 15:04.
  if (suffix == "pm" && c->hour < 12) c->hour += 12;
  if (suffix == "am" && c->hour == 12) c->hour = 0;
  return c;
}

std::optional<Ymd> ymd_of(std::string_view s, char sep) {
  auto p = split_on(s, sep);
  // The year needs four digits, month and day one or two. The day is held to 31 whatever the
  // month.
  if (p.size() != 3 || p[0].size() != 4 || p[1].empty() || p[1].size() > 2 || p[2].empty() || p[2].size() > 2)
    return std::nullopt;
  if (!all_digits(p[0]) || !all_digits(p[1]) || !all_digits(p[2])) return std::nullopt;
  Ymd d{digits_value(p[0]), digits_value(p[1]), digits_value(p[2])};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
  return d;
}

uint64_t dos_year(uint64_t y, size_t digits) { return digits >= 4 ? y : two_digit_year(y); }

uint64_t approx_millis(uint64_t year, uint64_t month, uint64_t day, uint64_t hour, uint64_t minute) {
  // A key for ordering, not a true epoch time, since month and day count from one: 2020-01-05
  // 12:30 gives 2,628,000 + 5 * 86,400 + 45,000 + 50 * 31,536,000 = 1,579,905,000 seconds, times
  // 1000.
  return (month * kMonth + day * kDay + hour * 3600 + minute * 60 + year_part(year)) * 1000;
}

// Real seconds are broken into UTC fields and summed again, so that they compare with keys made
// from written dates. A time gmtime_r cannot convert gives 0.
uint64_t approx_from_epoch(uint64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return 0;
  return approx_millis(static_cast<uint64_t>(tm.tm_year) + 1900, static_cast<uint64_t>(tm.tm_mon) + 1,
                       static_cast<uint64_t>(tm.tm_mday), static_cast<uint64_t>(tm.tm_hour),
                       static_cast<uint64_t>(tm.tm_min));
}

std::optional<DateAt> unix_date_at(const Tokens& t, size_t i, uint64_t now_secs) {
  // Past the last field this gives an empty text, which the day, year, clock and zone tests all
  // refuse, so looking ahead needs no bounds checks.
  auto tok = [&](size_t k) { return k < t.size() ? t[k].text : std::string_view(); };
  const auto first = tok(i);
  if (first.empty()) return std::nullopt;
  auto time_or_year = [&](std::string_view s) { return is_year(s) || clock_of(s).has_value(); };
  // The current year stands in for a date written with a time instead of a year.
  auto this_year = [&] { return now_secs / 31'556'926 + 1970; };
  // A first field that does not start with a digit can only be a month name.
  if (first[0] < '0' || first[0] > '9') {
    int month = month_number(first);
    if (!month) return std::nullopt;
    // Jan 5 12:30 / Jan 5 2020
    if (is_day(tok(i + 1)) && time_or_year(tok(i + 2))) {
      auto last = tok(i + 2);
      // The common "HH:MM" without the general reader's splitting (the same sums).
      if ((last.size() == 5 && last[2] == ':') || (last.size() == 4 && last[1] == ':')) {
        // With a colon in it `last` is no year, so time_or_year accepted it as a clock and `c`
        // holds a value.
        auto c = clock_of(last);
        return DateAt{i + 2, approx_millis(this_year(), static_cast<uint64_t>(month), digits_value(tok(i + 1)), c->hour, c->minute),
                      false};
      }
      return DateAt{i + 2, parse_unix_ftp_date(first, tok(i + 1), last, now_secs).millis, false};
    }
    // Jan 5, 2020 [12:30]
    auto d = tok(i + 1);
    if (d.size() >= 2 && d.back() == ',' && is_day(d.substr(0, d.size() - 1)) && is_year(tok(i + 2))) {
      Clock c{};
      size_t last = i + 2;
      // The clock is optional; `last` moves on only when one is there, so otherwise the name
      // starts after the year.
      if (auto cl = clock_of(tok(i + 3))) c = *cl, last = i + 3;
      return DateAt{last, approx_millis(digits_value(tok(i + 2)), static_cast<uint64_t>(month),
                                        digits_value(d.substr(0, d.size() - 1)), c.hour, c.minute),
                    false};
    }
    return std::nullopt;
  }
  // 14 Dec 09:30 / 14 Dec 2020
  if (is_day(first) && month_number(tok(i + 1)) && time_or_year(tok(i + 2)))
    return DateAt{i + 2, parse_unix_ftp_date(tok(i + 1), first, tok(i + 2), now_secs).millis, false};
  // A clock (with a zone) after a numeric date.
  auto with_clock = [&](uint64_t y, uint64_t mo, uint64_t d, bool zone_ok) -> DateAt {
    if (auto cl = clock_of(tok(i + 1))) {
      size_t last = i + 1;
      // The zone is stepped over to keep it out of the name; its offset does not change the key.
      if (zone_ok && is_zone(tok(i + 2))) last = i + 2;
      return DateAt{last, approx_millis(y, mo, d, cl->hour, cl->minute), false};
    }
    // The flag tells read_unix to strip all the padding before the name instead of one space.
    return DateAt{i, approx_millis(y, mo, d, 0, 0), true};
  };
  // 2025-06-07 [21:22[:33.123456789] [+0200]] / 2025/06/07 / 2004.07.15
  for (char sep : {'-', '/', '.'}) {
    // Has to come before the three-part numeric form below, which would refuse "2025-06-07" for
    // its four-digit first part and end the search.
    if (auto d = ymd_of(first, sep)) return with_clock(d->year, d->month, d->day, sep == '-');
  }
  // 09-26 2000 / 09-26 13:45 (month and day)
  if (auto p = numeric_parts(first, '-', 2)) {
    uint64_t mo = digits_value((*p)[0]), d = digits_value((*p)[1]);
    if ((*p)[0].size() <= 2 && (*p)[1].size() <= 2 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31) {
      if (is_year(tok(i + 1))) return DateAt{i + 1, approx_millis(digits_value(tok(i + 1)), mo, d, 0, 0), false};
      if (auto cl = clock_of(tok(i + 1))) return DateAt{i + 1, approx_millis(this_year(), mo, d, cl->hour, cl->minute), false};
    }
    // No later shape has just two parts, so the search ends here.
    return std::nullopt;
  }
  // 24-04-2003 [17:12] (day, month, year)
  if (auto p = numeric_parts(first, '-', 3)) {
    uint64_t d = digits_value((*p)[0]), mo = digits_value((*p)[1]);
    if ((*p)[0].size() <= 2 && (*p)[1].size() <= 2 && (*p)[2].size() == 4 && mo >= 1 && mo <= 12 && d >= 1 &&
        d <= 31)
      return with_clock(digits_value((*p)[2]), mo, d, false);
    return std::nullopt;
  }
  // 01-jun-99 / 01-jun-1999
  auto p = split_on(first, '-');
  // The month is a name here; all-digit dates in three parts have already returned above.
  if (p.size() == 3 && is_day(p[0]) && month_number(p[1]) && all_digits(p[2]) &&
      (p[2].size() == 2 || p[2].size() == 4))
    return with_clock(dos_year(digits_value(p[2]), p[2].size()), static_cast<uint64_t>(month_number(p[1])),
                      digits_value(p[0]), false);
  return std::nullopt;
}

}  // namespace lf::transfer::listing
