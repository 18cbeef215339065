#include "calendar/chicago_time.hpp"

#include <date/tz.h>

#include <chrono>

namespace lf::calendar {
namespace {

constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

// Reads a fixed form left to right; the first fault decides the text.
struct Scanner {
  std::string_view s;
  const char* fault = nullptr;

  bool ok() const { return fault == nullptr; }
  // At least `min` and at most `max` digits.
  unsigned number(size_t min, size_t max) {
    if (!ok()) return 0;
    if (s.size() < min) return fail(kTooShort), 0;
    unsigned v = 0;
    size_t i = 0;
    for (; i < max && i < s.size(); ++i) {
      const char c = s[i];
      if (c < '0' || c > '9') break;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (i < min) return fail(kInvalid), 0;
    s.remove_prefix(i);
    return v;
  }
  void literal(std::string_view any_of) {
    if (!ok()) return;
    if (s.empty()) return fail(kTooShort);
    if (any_of.find(s.front()) == std::string_view::npos) return fail(kInvalid);
    s.remove_prefix(1);
  }
  bool peek(char c) const { return ok() && !s.empty() && s.front() == c; }
  void end() {
    if (ok() && !s.empty()) fail(kTooLong);
  }
  void fail(const char* f) {
    if (!fault) fault = f;
  }
};

bool valid_date(const CivilDate& d) {
  return date::year_month_day{date::year{d.year}, date::month{d.month}, date::day{d.day}}.ok();
}

int64_t days_of(const CivilDate& d) {
  return date::sys_days{date::year{d.year} / date::month{d.month} / date::day{d.day}}.time_since_epoch().count();
}

const date::time_zone* chicago() {
  static const date::time_zone* zone = date::locate_zone("America/Chicago");
  return zone;
}

struct Rfc3339 {
  CivilDate date;
  ClockTime clock;
  int offset_seconds = 0;
};

Result<Rfc3339> read_rfc3339(std::string_view text) {
  Scanner sc{text};
  Rfc3339 r;
  r.date.year = static_cast<int>(sc.number(4, 4));
  sc.literal("-");
  r.date.month = sc.number(2, 2);
  sc.literal("-");
  r.date.day = sc.number(2, 2);
  sc.literal("Tt ");
  r.clock.hour = sc.number(2, 2);
  sc.literal(":");
  r.clock.minute = sc.number(2, 2);
  sc.literal(":");
  r.clock.second = sc.number(2, 2);
  if (sc.peek('.')) {
    sc.literal(".");
    sc.number(1, 1);
    while (sc.ok() && !sc.s.empty() && sc.s.front() >= '0' && sc.s.front() <= '9') sc.s.remove_prefix(1);
  }
  unsigned oh = 0, om = 0;
  int sign = 0;
  if (sc.peek('Z') || sc.peek('z')) {
    sc.literal("Zz");
  } else {
    sign = sc.peek('-') ? -1 : 1;
    sc.literal("+-");
    oh = sc.number(2, 2);
    sc.literal(":");
    om = sc.number(2, 2);
  }
  sc.end();
  if (!sc.ok()) return err(ErrKind::invalid, sc.fault);
  if (!valid_date(r.date) || r.clock.hour > 23 || r.clock.minute > 59 || r.clock.second > 60 || oh > 23 || om > 59)
    return err(ErrKind::invalid, kOutOfRange);
  if (r.clock.second == 60) r.clock.second = 59;  // a leap second counts as the second before it
  r.offset_seconds = sign * static_cast<int>(oh * 3600 + om * 60);
  return r;
}

std::string two(unsigned v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

std::string clock_text(int64_t seconds_of_day) {
  const unsigned h = static_cast<unsigned>(seconds_of_day / 3600), m = static_cast<unsigned>(seconds_of_day / 60 % 60);
  const unsigned h12 = h % 12 == 0 ? 12 : h % 12;
  return std::to_string(h12) + ":" + two(m) + (h < 12 ? "am" : "pm");
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

std::string date_text(int64_t days) {
  const date::year_month_day ymd{date::sys_days{date::days{days}}};
  const int y = static_cast<int>(ymd.year());
  std::string year = std::to_string(y < 0 ? -y : y);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return (y < 0 ? "-" : "") + year + "-" + two(static_cast<unsigned>(ymd.month())) + "-" +
         two(static_cast<unsigned>(ymd.day()));
}

}  // namespace

Result<CivilDate> parse_date(std::string_view text) {
  Scanner sc{text};
  CivilDate d;
  d.year = static_cast<int>(sc.number(1, 4));
  sc.literal("-");
  d.month = sc.number(1, 2);
  sc.literal("-");
  d.day = sc.number(1, 2);
  sc.end();
  if (!sc.ok()) return err(ErrKind::invalid, sc.fault);
  if (!valid_date(d)) return err(ErrKind::invalid, kOutOfRange);
  return d;
}

Result<ClockTime> parse_clock(std::string_view text) {
  Scanner sc{text};
  ClockTime t;
  t.hour = sc.number(1, 2);
  sc.literal(":");
  t.minute = sc.number(1, 2);
  sc.end();
  if (!sc.ok()) return err(ErrKind::invalid, sc.fault);
  if (t.hour > 23 || t.minute > 59) return err(ErrKind::invalid, kOutOfRange);
  return t;
}

Result<int64_t> parse_rfc3339(std::string_view text) {
  auto r = read_rfc3339(text);
  if (!r) return r.err();
  return days_of(r->date) * 86400 + r->clock.hour * 3600 + r->clock.minute * 60 + r->clock.second - r->offset_seconds;
}

Result<CivilDate> rfc3339_date(std::string_view text) {
  auto r = read_rfc3339(text);
  if (!r) return r.err();
  return r->date;
}

int64_t chicago_to_unix(const CivilDate& d, const ClockTime& t) {
  const date::local_seconds local{std::chrono::seconds(days_of(d) * 86400 + t.hour * 3600 + t.minute * 60 + t.second)};
  return chicago()->to_sys(local, date::choose::earliest).time_since_epoch().count();
}

namespace {

// "2:30" and "AM" of a second of the day.
std::pair<std::string, const char*> twelve_hour(int64_t seconds_of_day) {
  const auto h = static_cast<unsigned>(seconds_of_day / 3600 % 24);
  const auto m = static_cast<unsigned>(seconds_of_day / 60 % 60);
  return {std::to_string(h % 12 == 0 ? 12 : h % 12) + ":" + two(m), h < 12 ? "AM" : "PM"};
}

}  // namespace

std::optional<std::string> chicago_skipped(const CivilDate& d, const ClockTime& t) {
  const int64_t day = days_of(d) * 86400;
  const date::local_seconds local{std::chrono::seconds(day + t.hour * 3600 + t.minute * 60 + t.second)};
  const date::local_info info = chicago()->get_info(local);
  if (info.result != date::local_info::nonexistent) return std::nullopt;
  // The gap runs from the change read in the old offset to the same instant read in the new one.
  const int64_t change = info.first.end.time_since_epoch().count();
  const auto [asked, asked_half] = twelve_hour(local.time_since_epoch().count() - day);
  const auto [from, from_half] = twelve_hour(change + info.first.offset.count() - day);
  const auto [to, to_half] = twelve_hour(change + info.second.offset.count() - day);
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  return asked + " " + asked_half + " does not exist on " + months[(d.month - 1) % 12] + " " + std::to_string(d.day) +
         ", " + std::to_string(d.year) + ": clocks move forward from " + from +
         (from_half == to_half ? std::string() : std::string(" ") + from_half) + " to " + to + " " + to_half + ".";
}

ChicagoParts chicago_parts(int64_t unix_seconds) {
  const date::sys_seconds at{std::chrono::seconds(unix_seconds)};
  const int64_t local = unix_seconds + chicago()->get_info(at).offset.count();
  const int64_t days = floor_div(local, 86400);
  return {date_text(days), clock_text(local - days * 86400)};
}

std::string chicago_clock(int64_t unix_seconds) { return chicago_parts(unix_seconds).clock; }

std::string utc_text(int64_t unix_seconds) {
  const int64_t days = floor_div(unix_seconds, 86400);
  const int64_t s = unix_seconds - days * 86400;
  return date_text(days) + "T" + two(static_cast<unsigned>(s / 3600)) + ":" + two(static_cast<unsigned>(s / 60 % 60)) +
         ":" + two(static_cast<unsigned>(s % 60)) + "Z";
}

}  // namespace lf::calendar
