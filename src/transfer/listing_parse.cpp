#include "transfer/listing_parse.hpp"

#include "common/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <set>

namespace lf::transfer {

namespace {

// Decodes the code point at `i` (advancing it); invalid bytes count as one non-space unit.
uint32_t next_code_point(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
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

struct Token {
  std::string_view text;
  size_t end;  // byte offset just past the token in the line
};
using Tokens = std::vector<Token>;

Tokens split_fields(std::string_view line) {
  Tokens out;
  size_t i = 0, start = 0;
  bool in_token = false;
  while (i < line.size()) {
    size_t at = i;
    bool space = is_unicode_space(next_code_point(line, i));
    if (space && in_token) {
      out.push_back({line.substr(start, at - start), at});
      in_token = false;
    } else if (!space && !in_token) {
      start = at;
      in_token = true;
    }
  }
  if (in_token) out.push_back({line.substr(start), line.size()});
  return out;
}

std::string_view trim_start_unicode(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    if (!is_unicode_space(next_code_point(s, i))) return s.substr(at);
  }
  return {};
}

bool all_space(std::string_view s) { return trim_start_unicode(s).empty(); }

bool starts_with_space(std::string_view s) {
  size_t i = 0;
  return !s.empty() && is_unicode_space(next_code_point(s, i));
}

// The rest of the line after a field, leading white space off (columns padded to width).
std::string name_after(std::string_view line, size_t end) { return std::string(trim_start_unicode(line.substr(end))); }

// The rest of the line after a field and the one space that separates it: a name may begin
// with spaces of its own.
std::string name_after_one_space(std::string_view line, size_t end) {
  size_t i = end;
  if (i < line.size()) next_code_point(line, i);
  return std::string(line.substr(std::min(i, line.size())));
}

bool usable_name(const std::string& n) { return !n.empty() && !all_space(n) && n != "." && n != ".."; }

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

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint64_t digits_value(std::string_view s) { return parse_unsigned(s).value_or(0); }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ascii_ci(a, ascii_lower(b));
}

constexpr uint64_t kMonth = 2'628'000;
constexpr uint64_t kDay = 86'400;
constexpr uint64_t kYear = 31'536'000;

uint64_t year_part(uint64_t year) { return year < 1970 ? 0 : (year - 1970) * kYear; }

// The ordering key of a date and time read in full, by the same sums as the UNIX rule.
uint64_t approx_millis(uint64_t year, uint64_t month, uint64_t day, uint64_t hour, uint64_t minute) {
  return (month * kMonth + day * kDay + hour * 3600 + minute * 60 + year_part(year)) * 1000;
}

uint64_t approx_from_epoch(uint64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return 0;
  return approx_millis(static_cast<uint64_t>(tm.tm_year) + 1900, static_cast<uint64_t>(tm.tm_mon) + 1,
                       static_cast<uint64_t>(tm.tm_mday), static_cast<uint64_t>(tm.tm_hour),
                       static_cast<uint64_t>(tm.tm_min));
}

// "jan".."dec" in any case: 1..12, else 0.
int month_number(std::string_view s) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return 0;
  std::string m = ascii_lower(s);
  for (int k = 0; k < 12; ++k)
    if (m == kMonths[k]) return k + 1;
  return 0;
}

bool is_day(std::string_view s) {
  return s.size() <= 2 && all_digits(s) && digits_value(s) >= 1 && digits_value(s) <= 31;
}

bool is_year(std::string_view s) { return s.size() == 4 && all_digits(s); }

struct Clock {
  uint64_t hour = 0, minute = 0;
};

// H:MM, HH:MM, with optional :SS and fraction.
std::optional<Clock> clock_of(std::string_view s) {
  auto parts = split_on(s, ':');
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  if (parts[0].empty() || parts[0].size() > 2 || !all_digits(parts[0])) return std::nullopt;
  if (parts[1].size() != 2 || !all_digits(parts[1])) return std::nullopt;
  if (parts.size() == 3) {
    auto sec = parts[2];
    auto dot = sec.find('.');
    if (dot != std::string_view::npos) {
      if (!all_digits(sec.substr(dot + 1))) return std::nullopt;
      sec = sec.substr(0, dot);
    }
    if (sec.size() != 2 || !all_digits(sec)) return std::nullopt;
  }
  Clock c{digits_value(parts[0]), digits_value(parts[1])};
  if (c.hour > 23 || c.minute > 59) return std::nullopt;
  return c;
}

// A clock followed by AM or PM (in the token, or as the next one).
std::optional<Clock> clock_12_of(std::string_view s) {
  if (s.size() < 3) return std::nullopt;
  std::string suffix = ascii_lower(s.substr(s.size() - 2));
  if (suffix != "am" && suffix != "pm") return clock_of(s);
  auto c = clock_of(s.substr(0, s.size() - 2));
  if (!c || c->hour > 12) return std::nullopt;
  if (suffix == "pm" && c->hour < 12) c->hour += 12;
  if (suffix == "am" && c->hour == 12) c->hour = 0;
  return c;
}

struct Ymd {
  uint64_t year = 0, month = 0, day = 0;
};

// YYYY<sep>MM<sep>DD.
std::optional<Ymd> ymd_of(std::string_view s, char sep) {
  auto p = split_on(s, sep);
  if (p.size() != 3 || p[0].size() != 4 || p[1].empty() || p[1].size() > 2 || p[2].empty() || p[2].size() > 2)
    return std::nullopt;
  if (!all_digits(p[0]) || !all_digits(p[1]) || !all_digits(p[2])) return std::nullopt;
  Ymd d{digits_value(p[0]), digits_value(p[1]), digits_value(p[2])};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
  return d;
}

uint64_t two_digit_year(uint64_t yy) { return yy < 70 ? 2000 + yy : 1900 + yy; }

// A year as written in DOS-like dates: two digits around 2000, three (years since 1900, as
// some servers write them after 1999) or four as they are.
uint64_t dos_year(uint64_t y, size_t digits) { return digits >= 4 ? y : two_digit_year(y); }

std::string without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return std::string(line);
}

// ---- line forms ------------------------------------------------------------------------

enum class Outcome { entry, known, unknown };

struct Read {
  Outcome outcome = Outcome::unknown;
  FileEntry entry;
};

Read known() { return {Outcome::known, {}}; }
Read unknown() { return {}; }

Read entry_of(FileEntry e) {
  if (e.name == "." || e.name == "..") return known();
  if (!usable_name(e.name)) return unknown();
  return {Outcome::entry, std::move(e)};
}

// drwxr-xr-x, -rw-r--r--+ (ACL), -rw-r--r--. (SELinux), -rw-r--r--@.
bool unix_mode(std::string_view t) {
  if (t.size() < 10 || t.size() > 11) return false;
  if (std::string_view("-dlbcpsDn").find(t[0]) == std::string_view::npos) return false;
  for (size_t i = 1; i < 10; ++i)
    if (std::string_view("rwxsStTlL-").find(t[i]) == std::string_view::npos) return false;
  return t.size() == 10 || std::string_view("+.@").find(t[10]) != std::string_view::npos;
}

// NetWare: "d [RWCEAFMS] owner size date name".
bool netware_mode(const Tokens& t) {
  return t.size() >= 2 && (t[0].text == "d" || t[0].text == "-") && t[1].text.size() >= 2 &&
         t[1].text.front() == '[' && t[1].text.back() == ']';
}

struct DateAt {
  size_t last;  // index of the date's last token
  uint64_t millis;
};

// The date of a UNIX-like line starting at token i, in one of the shapes servers write.
std::optional<DateAt> unix_date_at(const Tokens& t, size_t i, uint64_t now_secs) {
  auto tok = [&](size_t k) { return k < t.size() ? t[k].text : std::string_view(); };
  auto time_or_year = [&](std::string_view s) { return is_year(s) || clock_of(s).has_value(); };
  // Jan 5 12:30 / Jan 5 2020
  if (month_number(tok(i)) && is_day(tok(i + 1)) && time_or_year(tok(i + 2)))
    return DateAt{i + 2, parse_unix_ftp_date(tok(i), tok(i + 1), tok(i + 2), now_secs).millis};
  // Jan 5, 2020 [12:30]
  if (month_number(tok(i)) && tok(i + 1).size() >= 2 && tok(i + 1).back() == ',' &&
      is_day(tok(i + 1).substr(0, tok(i + 1).size() - 1)) && is_year(tok(i + 2))) {
    Clock c{};
    size_t last = i + 2;
    if (auto cl = clock_of(tok(i + 3))) c = *cl, last = i + 3;
    return DateAt{last, approx_millis(digits_value(tok(i + 2)), static_cast<uint64_t>(month_number(tok(i))),
                                      digits_value(tok(i + 1).substr(0, tok(i + 1).size() - 1)), c.hour, c.minute)};
  }
  // 14 Dec 09:30 / 14 Dec 2020
  if (is_day(tok(i)) && month_number(tok(i + 1)) && time_or_year(tok(i + 2)))
    return DateAt{i + 2, parse_unix_ftp_date(tok(i + 1), tok(i), tok(i + 2), now_secs).millis};
  // 2025-06-07 [21:22[:33.123456789] [+0200]] / 2025/06/07 [21:22]
  for (char sep : {'-', '/'}) {
    auto d = ymd_of(tok(i), sep);
    if (!d) continue;
    Clock c{};
    size_t last = i;
    if (auto cl = clock_of(tok(i + 1))) {
      c = *cl;
      last = i + 1;
      auto z = tok(i + 2);
      if (z.size() == 5 && (z[0] == '+' || z[0] == '-') && all_digits(z.substr(1))) last = i + 2;
    }
    return DateAt{last, approx_millis(d->year, d->month, d->day, c.hour, c.minute)};
  }
  return std::nullopt;
}

std::string link_name(std::string name, char type) {
  if (type == 'l')
    if (auto p = name.find(" -> "); p != std::string::npos) name.resize(p);
  return name;
}

// UNIX and NetWare: anchored on the date, the size being the number just before it; a line
// whose date has no shape known here is read by its columns when it has them all.
Read read_unix(std::string_view line, const Tokens& t, uint64_t now_secs) {
  bool unix = unix_mode(t[0].text);
  if (!unix && !netware_mode(t)) return unknown();
  char type = t[0].text[0];
  std::optional<std::pair<uint64_t, DateAt>> found;
  for (size_t i = 2; i < t.size(); ++i) {
    auto size = parse_unsigned(t[i - 1].text);
    if (!size || !all_digits(t[i - 1].text)) continue;
    auto d = unix_date_at(t, i, now_secs);
    if (!d) continue;
    found.emplace(*size, *d);
    // Right after the mode stands the link count as a rule: an owner and a group that read as a
    // day and a month ("jan 20") before a four-digit size make a date there that a later one
    // (the real one) overrides.
    if (i > 2) break;
  }
  if (found) {
    const auto& [size, d] = *found;
    FileEntry e;
    e.is_dir = type == 'd';
    // A device has its major and minor numbers in place of a size.
    e.size = type == 'b' || type == 'c' ? 0 : size;
    e.modified = d.millis;
    e.name = link_name(name_after_one_space(line, t[d.last].end), type);
    return entry_of(std::move(e));
  }
  if (!unix || t.size() <= 8) return unknown();
  FileEntry e;
  e.is_dir = type == 'd';
  e.size = parse_unsigned(t[4].text).value_or(0);
  e.modified = parse_unix_ftp_date(t[5].text, t[6].text, t[7].text, now_secs).millis;
  e.name = link_name(name_after(line, t[7].end), type);
  return entry_of(std::move(e));
}

// MM-DD-YY, MM-DD-YYYY or YYYY-MM-DD.
bool dos_date_shape(std::string_view s, bool& iso) {
  auto p = split_on(s, '-');
  if (p.size() != 3) return false;
  for (auto part : p)
    if (!all_digits(part)) return false;
  iso = p[0].size() == 4 && p[1].size() <= 2 && p[2].size() <= 2;
  return iso || (p[0].size() <= 2 && p[1].size() <= 2 && p[2].size() >= 2 && p[2].size() <= 4);
}

// A size written with thousands separators ("1,024") or plain.
std::optional<uint64_t> grouped_number(std::string_view s) {
  std::string digits;
  for (char c : s) {
    if (c == ',') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  if (digits.empty() || s.front() == ',' || s.back() == ',') return std::nullopt;
  return parse_unsigned(digits);
}

// DOS/IIS: "01-05-24  03:04PM  <DIR>  Photos", "2024-01-05 15:04 1024 a.jpg".
Read read_dos(std::string_view line, const Tokens& t) {
  bool iso = false;
  if (t.size() < 4 || !dos_date_shape(t[0].text, iso)) return unknown();
  std::string time(t[1].text);
  size_t k = 2;
  if (iequals(t[2].text, "am") || iequals(t[2].text, "pm")) time += std::string(t[2].text), k = 3;
  auto clock = clock_12_of(time);
  if (!clock || k + 1 >= t.size()) return unknown();
  FileEntry e;
  auto field = t[k].text;
  if (field.size() > 2 && field.front() == '<' && field.back() == '>') {
    std::string f = ascii_lower(field);
    if (f.find("dir") == std::string::npos && f.find("junction") == std::string::npos) return unknown();
    e.is_dir = true;
  } else if (auto n = grouped_number(field)) {
    e.size = *n;
  } else {
    return unknown();
  }
  if (iso) {
    auto d = ymd_of(t[0].text, '-');
    if (!d) return unknown();
    e.modified = approx_millis(d->year, d->month, d->day, clock->hour, clock->minute);
  } else {
    e.modified = parse_dos_ftp_date(t[0].text, time);
  }
  e.name = name_after(line, t[k].end);
  return entry_of(std::move(e));
}

// OS/2: "  7356  A   03-14-24  09:05  readme.txt", "     0           DIR   12-11-95   17:58  OS2KRNL".
Read read_os2(std::string_view line, const Tokens& t) {
  if (t.size() < 4 || !all_digits(t[0].text)) return unknown();
  size_t k = 1;
  bool dir = false;
  auto is_attr = [](std::string_view a) {
    return a == "DIR" || (a.size() <= 4 && std::all_of(a.begin(), a.end(), [](char c) {
                            return c == 'A' || c == 'R' || c == 'H' || c == 'S';
                          }));
  };
  while (k < t.size() && k <= 3 && is_attr(t[k].text)) dir = dir || t[k].text == "DIR", ++k;
  bool iso = false;
  if (k + 2 >= t.size() || !dos_date_shape(t[k].text, iso) || iso || !clock_of(t[k + 1].text)) return unknown();
  FileEntry e;
  e.is_dir = dir;
  e.size = dir ? 0 : digits_value(t[0].text);
  e.modified = parse_dos_ftp_date(t[k].text, t[k + 1].text);
  e.name = name_after(line, t[k + 1].end);
  return entry_of(std::move(e));
}

// EPLF: "+i8388621.29609,m824255902,/,\tdev", "+r,s1024,m1700000000,\tphoto.jpg".
Read read_eplf(std::string_view line) {
  auto tab = line.find('\t');
  if (line.size() < 2 || line[0] != '+' || tab == std::string_view::npos) return unknown();
  FileEntry e;
  for (auto fact : split_on(line.substr(1, tab - 1), ',')) {
    if (fact == "/") e.is_dir = true;
    else if (fact.size() > 1 && fact[0] == 's' && all_digits(fact.substr(1))) e.size = digits_value(fact.substr(1));
    else if (fact.size() > 1 && fact[0] == 'm' && all_digits(fact.substr(1)))
      e.modified = approx_from_epoch(digits_value(fact.substr(1)));
  }
  e.name = std::string(line.substr(tab + 1));
  return entry_of(std::move(e));
}

// MLSD and MLST facts: "type=file;size=1024;modify=20240105150400; name" (one space, then
// the name exactly).
Read read_facts(std::string_view line) {
  auto sp = line.find(' ');
  if (sp == std::string_view::npos || sp == 0) return unknown();
  auto facts = line.substr(0, sp);
  if (facts.find('=') == std::string_view::npos) return unknown();
  FileEntry e;
  std::string type;
  for (auto fact : split_on(facts, ';')) {
    if (fact.empty()) continue;
    auto eq = fact.find('=');
    if (eq == std::string_view::npos || eq == 0) return unknown();
    std::string key = ascii_lower(fact.substr(0, eq));
    auto value = fact.substr(eq + 1);
    if (key == "type") type = ascii_lower(value);
    else if (key == "size") e.size = parse_unsigned(value).value_or(0);
    else if (key == "modify" && value.size() >= 14 && all_digits(value.substr(0, 14)))
      e.modified = approx_millis(digits_value(value.substr(0, 4)), digits_value(value.substr(4, 2)),
                                 digits_value(value.substr(6, 2)), digits_value(value.substr(8, 2)),
                                 digits_value(value.substr(10, 2)));
  }
  if (type.empty()) return unknown();
  if (type == "cdir" || type == "pdir") return known();
  e.is_dir = type == "dir";
  e.name = std::string(line.substr(sp + 1));
  return entry_of(std::move(e));
}

// VMS: "NAME.EXT;3  213/216  29-JAN-1996 03:33:12  [GROUP,OWNER]  (RWED,RWED,RE,)".
bool vms_name(std::string_view s) {
  auto semi = s.rfind(';');
  return semi != std::string_view::npos && semi > 0 && all_digits(s.substr(semi + 1));
}

std::optional<Ymd> vms_date(std::string_view s) {
  auto p = split_on(s, '-');
  if (p.size() != 3 || !is_day(p[0]) || !month_number(p[1]) || !is_year(p[2])) return std::nullopt;
  return Ymd{digits_value(p[2]), static_cast<uint64_t>(month_number(p[1])), digits_value(p[0])};
}

Read read_vms(const Tokens& t) {
  if (t.empty() || !vms_name(t[0].text)) return unknown();
  FileEntry e;
  auto full = t[0].text;
  auto base = full.substr(0, full.rfind(';'));
  if (base.size() > 4 && iequals(base.substr(base.size() - 4), ".dir")) {
    e.is_dir = true;
    base = base.substr(0, base.size() - 4);
  }
  e.name = std::string(base);
  if (t.size() >= 2 && t[1].text.front() != '%') {
    // Sizes are in blocks of 512 bytes: used/allocated.
    auto used = split_on(t[1].text, '/')[0];
    if (!all_digits(used) || t.size() < 4) return unknown();
    auto d = vms_date(t[2].text);
    auto c = clock_of(t[3].text);
    if (!d || !c) return unknown();
    e.size = digits_value(used) * 512;
    e.modified = approx_millis(d->year, d->month, d->day, c->hour, c->minute);
  }
  return entry_of(std::move(e));
}

// AS/400: "QSYS  77824 02/23/00 15:09:55 *DIR  RCHASM/", "QPGMR  *MEM  QGPL.FILE/MBR.MBR".
Read read_as400(std::string_view line, const Tokens& t) {
  auto object_name = [](std::string_view n, bool& dir) {
    if (!n.empty() && n.back() == '/') dir = true, n.remove_suffix(1);
    if (auto slash = n.rfind('/'); slash != std::string_view::npos) n = n.substr(slash + 1);
    return std::string(n);
  };
  auto folder_type = [](std::string_view ty) { return ty == "*DIR" || ty == "*LIB" || ty == "*FLR"; };
  if (t.size() == 3 && t[1].text.size() > 1 && t[1].text[0] == '*') {
    FileEntry e;
    e.is_dir = folder_type(t[1].text);
    e.name = object_name(t[2].text, e.is_dir);
    return entry_of(std::move(e));
  }
  if (t.size() < 6 || !all_digits(t[1].text) || t[4].text.size() < 2 || t[4].text[0] != '*') return unknown();
  char sep = t[2].text.find('/') != std::string_view::npos ? '/' : '.';
  auto p = split_on(t[2].text, sep);
  if (p.size() != 3 || !all_digits(p[0]) || !all_digits(p[1]) || !all_digits(p[2]) || p[0].size() > 2 ||
      p[1].size() > 2)
    return unknown();
  auto c = clock_of(t[3].text);
  if (!c) return unknown();
  // Months first with "/", days first with ".".
  uint64_t a = digits_value(p[0]), b = digits_value(p[1]);
  uint64_t month = sep == '/' ? a : b, day = sep == '/' ? b : a;
  FileEntry e;
  e.size = digits_value(t[1].text);
  e.modified = approx_millis(dos_year(digits_value(p[2]), p[2].size()), month, day, c->hour, c->minute);
  e.is_dir = folder_type(t[4].text);
  e.name = object_name(name_after(line, t[4].end), e.is_dir);
  return entry_of(std::move(e));
}

// MVS datasets ("Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname") and the
// members of a partitioned one ("Name VV.MM Created Changed Size Init Mod Id").
Read read_mvs(const Tokens& t) {
  auto unquote = [](std::string_view n) {
    if (n.size() >= 2 && n.front() == '\'' && n.back() == '\'') n = n.substr(1, n.size() - 2);
    return std::string(n);
  };
  if (t.size() == 2 && t[0].text == "Migrated") {
    FileEntry e;
    e.name = unquote(t[1].text);
    return entry_of(std::move(e));
  }
  auto vvmm = [](std::string_view s) {
    return s.size() == 5 && s[2] == '.' && all_digits(s.substr(0, 2)) && all_digits(s.substr(3));
  };
  if (t.size() >= 5 && vvmm(t[1].text) && ymd_of(t[2].text, '/') && ymd_of(t[3].text, '/')) {
    auto d = *ymd_of(t[3].text, '/');
    auto c = clock_of(t[4].text).value_or(Clock{});
    FileEntry e;
    e.modified = approx_millis(d.year, d.month, d.day, c.hour, c.minute);
    e.name = std::string(t[0].text);
    return entry_of(std::move(e));
  }
  if (t.size() >= 9 && (ymd_of(t[2].text, '/') || t[2].text == "**NONE**")) {
    FileEntry e;
    auto dsorg = t[t.size() - 2].text;
    e.is_dir = dsorg.substr(0, 2) == "PO";
    if (auto d = ymd_of(t[2].text, '/')) e.modified = approx_millis(d->year, d->month, d->day, 0, 0);
    e.name = unquote(t.back().text);
    return entry_of(std::move(e));
  }
  return unknown();
}

// Lines that carry no entry: totals, VMS and MVS headers and footers.
bool known_non_entry(const Tokens& t) {
  if (t.size() == 2 && iequals(t[0].text, "total") && all_digits(t[1].text)) return true;
  if (t.size() == 2 && t[0].text == "Directory") return true;
  if (t.size() >= 3 && t[0].text == "Total" && t[1].text == "of") return true;
  if (t.size() >= 3 && t[0].text == "Grand" && t[1].text == "total") return true;
  if (t.size() >= 2 && t[0].text == "Volume" && t[1].text == "Unit") return true;
  if (t.size() >= 2 && t[0].text == "Name" && t[1].text == "VV.MM") return true;
  return false;
}

Read read_line(std::string_view raw, uint64_t now_secs) {
  std::string text = without_line_end(raw);
  std::string_view line = text;
  if (all_space(line)) return known();
  if (line[0] == '+') return read_eplf(line);
  if (auto r = read_facts(line); r.outcome != Outcome::unknown) return r;
  auto t = split_fields(line);
  for (auto* form : {+[](std::string_view l, const Tokens& tk, uint64_t now) { return read_unix(l, tk, now); },
                     +[](std::string_view l, const Tokens& tk, uint64_t) { return read_dos(l, tk); },
                     +[](std::string_view l, const Tokens& tk, uint64_t) { return read_os2(l, tk); },
                     +[](std::string_view l, const Tokens& tk, uint64_t) {
                       // A VMS entry starts at the line's beginning; its second line is indented.
                       return starts_with_space(l) ? unknown() : read_vms(tk);
                     },
                     +[](std::string_view l, const Tokens& tk, uint64_t) { return read_as400(l, tk); },
                     +[](std::string_view, const Tokens& tk, uint64_t) { return read_mvs(tk); }}) {
    if (auto r = form(line, t, now_secs); r.outcome != Outcome::unknown) return r;
  }
  if (known_non_entry(t)) return known();
  return unknown();
}

}  // namespace

Json to_json(const FileEntry& e) {
  Json j = Json::object();
  j["name"] = e.name;
  j["is_dir"] = e.is_dir;
  j["size"] = e.size;
  j["modified"] = e.modified;
  return j;
}

std::optional<uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<ParsedName> parse_ftp_entry(std::string_view line) {
  auto e = parse_list_line(line, 0);
  if (!e) return std::nullopt;
  return ParsedName{std::move(e->name), e->is_dir};
}

std::optional<FileEntry> parse_list_line(std::string_view line, uint64_t now_secs) {
  auto r = read_line(line, now_secs);
  if (r.outcome != Outcome::entry) return std::nullopt;
  return std::move(r.entry);
}

Listing parse_listing(const std::vector<std::string>& lines, uint64_t now_secs) {
  Listing out;
  std::set<std::string> vms_names;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = without_line_end(lines[i]);
    // A long VMS name stands alone on its line, its facts on the next (indented) one.
    auto t = split_fields(line);
    if (t.size() == 1 && !starts_with_space(line) && vms_name(t[0].text) && i + 1 < lines.size() &&
        starts_with_space(lines[i + 1]) && !all_space(lines[i + 1])) {
      line += " " + without_line_end(lines[++i]);
      t = split_fields(line);
    }
    auto r = read_line(line, now_secs);
    if (r.outcome == Outcome::unknown) ++out.skipped;
    if (r.outcome != Outcome::entry) continue;
    if (!t.empty() && !starts_with_space(line) && vms_name(t[0].text) && read_vms(t).outcome == Outcome::entry) {
      // The newest version comes first and takes the plain name; older ones keep theirs.
      if (!vms_names.insert(r.entry.name).second) r.entry.name = std::string(t[0].text);
    }
    out.entries.push_back(std::move(r.entry));
  }
  return out;
}

std::vector<FileEntry> parse_list_lines(const std::vector<std::string>& lines, uint64_t now_secs) {
  return parse_listing(lines, now_secs).entries;
}

UnixDate parse_unix_ftp_date(std::string_view month, std::string_view day, std::string_view time_or_year,
                             uint64_t now_secs) {
  uint64_t month_n = month_number(month);
  if (month_n == 0) month_n = 1;
  uint64_t secs = month_n * kMonth;
  secs += parse_unsigned(day).value_or(1) * kDay;
  uint64_t year;
  if (time_or_year.find(':') != std::string_view::npos) {
    auto parts = split_on(time_or_year, ':');
    if (parts.size() == 2)
      secs += parse_unsigned(parts[0]).value_or(0) * 3600 + parse_unsigned(parts[1]).value_or(0) * 60;
    year = now_secs / 31'556'926 + 1970;
  } else {
    year = parse_unsigned(time_or_year).value_or(1970);
  }
  secs += year_part(year);
  return {secs, secs * 1000};
}

uint64_t parse_dos_ftp_date(std::string_view date, std::string_view time) {
  auto parts = split_on(date, '-');
  if (parts.size() != 3) return 0;
  uint64_t secs = parse_unsigned(parts[0]).value_or(1) * kMonth;
  secs += parse_unsigned(parts[1]).value_or(1) * kDay;
  uint64_t year = 1970;
  if (auto yy = parse_unsigned(parts[2])) year = dos_year(*yy, parts[2].size());
  secs += year_part(year);
  if (time.size() >= 4) {
    std::string t(time);
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool pm = t.find("PM") != std::string::npos;
    bool am = t.find("AM") != std::string::npos;
    for (const char* marker : {"AM", "PM"})
      for (size_t p; (p = t.find(marker)) != std::string::npos;) t.erase(p, 2);
    auto hm = split_on(t, ':');
    // Seconds, when given, are left out as everywhere else.
    if (hm.size() == 2 || hm.size() == 3) {
      uint64_t hour = parse_unsigned(hm[0]).value_or(0);
      uint64_t minute = parse_unsigned(hm[1]).value_or(0);
      if (pm) hour = hour > 11 ? hour : hour + 12;
      else if (am && hour == 12) hour = 0;
      secs += hour * 3600 + minute * 60;
    }
  }
  return secs * 1000;
}

uint64_t now_epoch_secs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace lf::transfer
