#include "transfer/listing_parse.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "common/ascii.hpp"
#include "common/huge_pages.hpp"
#include "transfer/listing_fields.hpp"
#include "transfer/listing_styles.hpp"

namespace lf::transfer {

using namespace listing;

namespace {

constexpr uint64_t kMonth = 2'628'000;
constexpr uint64_t kDay = 86'400;
constexpr uint64_t kYear = 31'536'000;

uint64_t year_part(uint64_t year) { return year < 1970 ? 0 : (year - 1970) * kYear; }

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

bool mode_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// The classic mode column, one letter short allowed: "drwxr-xr-x", "-rw-r--r--+", "drw-r--rw".
// Lines with it are read by their columns when their date has no shape known here.
bool strict_mode(std::string_view t) {
  if (!t.empty() && (t.back() == '+' || t.back() == '.' || t.back() == '@')) t.remove_suffix(1);
  if (t.size() < 9 || t.size() > 10 || !mode_letter(t[0])) return false;
  for (size_t i = 1; i < t.size(); ++i)
    if (std::string_view("rwxsStTlL-").find(t[i]) == std::string_view::npos) return false;
  return true;
}

// Anything servers put in that column: other type letters, other lengths ("drwxrwx",
// "-C--E-----FTP"), a link count run into it ("drwxr-xr-x1732"); such lines need a date.
bool mode_like(std::string_view t) {
  if (t.size() < 7 || !mode_letter(t[0])) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return mode_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '@';
  });
}

// NetWare: "d [RWCEAFMS] owner size date name".
bool netware_mode(const Tokens& t) {
  return t.size() >= 2 && (t[0].text == "d" || t[0].text == "-") && t[1].text.size() >= 2 &&
         t[1].text.front() == '[' && t[1].text.back() == ']';
}

std::string link_name(std::string_view name, char type) {
  if (type == 'l')
    if (auto p = name.find(" -> "); p != std::string_view::npos) name = name.substr(0, p);
  return std::string(name);
}

// A link's "name -> target": the target, or empty when the line gives none.
std::string link_target_of(std::string_view name, char type) {
  if (type != 'l') return {};
  auto p = name.find(" -> ");
  return p == std::string_view::npos ? std::string() : std::string(name.substr(p + 4));
}

// "109,767": a device's major and minor numbers in one field.
bool major_minor(std::string_view s) {
  auto c = s.find(',');
  return c != std::string_view::npos && all_digits(s.substr(0, c)) && all_digits(s.substr(c + 1));
}

// The trailing digits of a group run into its size ("ftpadmin125435904").
std::optional<uint64_t> run_in_size(std::string_view s) {
  size_t i = s.size();
  while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
  if (i == 0 || i == s.size() || !((s[i - 1] | 0x20) >= 'a' && (s[i - 1] | 0x20) <= 'z')) return std::nullopt;
  return parse_unsigned(s.substr(i));
}

// UNIX and NetWare: anchored on the date, whatever its shape, the size being the field just
// before it and the name the rest of the line; a line of the classic mode whose date has no
// shape known here is read by its columns when it has them all.
Read read_unix(std::string_view line, const Tokens& t, uint64_t now_secs) {
  bool netware = netware_mode(t);
  bool strict = !netware && strict_mode(t[0].text);
  if (!netware && !strict && !mode_like(t[0].text)) return unknown();
  char type = t[0].text[0];
  bool device = type == 'b' || type == 'c';
  struct Found {
    uint64_t size;
    DateAt date;
  };
  std::optional<Found> found;
  for (int pass = 0; pass < 2 && !found; ++pass) {
    for (size_t i = 2; i < t.size(); ++i) {
      auto prev = t[i - 1].text;
      std::optional<uint64_t> size;
      if (pass == 1) size = run_in_size(prev);
      else if (all_digits(prev)) size = parse_unsigned(prev);
      else if (device && major_minor(prev)) size = 0;
      else size = unit_size(prev);
      if (!size) continue;
      auto d = unix_date_at(t, i, now_secs);
      if (!d) continue;
      // A device's "major, minor" is no size.
      if (device && i >= 3 && t[i - 2].text.back() == ',') size = 0;
      found = Found{*size, *d};
      // Right after the mode stands the link count as a rule: an owner and a group that read as
      // a day and a month ("jan 20") before a four-digit size make a date there that a later one
      // (the real one) overrides.
      if (i > 2) break;
    }
  }
  if (found) {
    FileEntry e;
    e.is_dir = type == 'd';
    e.size = found->size;
    e.modified = found->date.millis;
    size_t end = t[found->date.last].end;
    // NetWare pads its columns, as do numeric dates without a time; otherwise one space
    // separates the date from a name that may begin with spaces of its own.
    bool padded = netware || found->date.numeric_without_time;
    std::string_view rest = padded ? rest_after(line, end) : rest_after_one_space(line, end);
    e.name = link_name(rest, type);
    e.is_link = type == 'l';
    e.link_target = link_target_of(rest, type);
    return entry_of(std::move(e));
  }
  if (!strict || t.size() <= 8) return unknown();
  FileEntry e;
  e.is_dir = type == 'd';
  e.size = parse_unsigned(t[4].text).value_or(0);
  e.modified = parse_unix_ftp_date(t[5].text, t[6].text, t[7].text, now_secs).millis;
  e.name = link_name(rest_after(line, t[7].end), type);
  e.is_link = type == 'l';
  e.link_target = link_target_of(rest_after(line, t[7].end), type);
  return entry_of(std::move(e));
}

// A size and a date before the name: "206876  Apr 04, 2000 21:06 name", "0  Dec 12, 2002 02:13 dir/";
// and the numeric UNIX form "0100644  500  101  12345  123456789  name" (mode in octal, owner,
// group, size, time in seconds).
Read read_size_first(std::string_view line, const Tokens& t, uint64_t now_secs) {
  if (t.size() < 4 || !all_digits(t[0].text)) return unknown();
  auto m = t[0].text;
  if (t.size() >= 6 && (m.size() == 6 || m.size() == 7) &&
      std::all_of(m.begin(), m.end(), [](char c) { return c >= '0' && c <= '7'; }) && all_digits(t[1].text) &&
      all_digits(t[2].text) && all_digits(t[3].text) && all_digits(t[4].text)) {
    uint64_t mode = 0;
    for (char c : m) mode = mode * 8 + static_cast<uint64_t>(c - '0');
    FileEntry e;
    e.is_dir = (mode & 0170000) == 0040000;
    e.size = digits_value(t[3].text);
    e.modified = approx_from_epoch(digits_value(t[4].text));
    e.name = std::string(rest_after(line, t[4].end));
    return entry_of(std::move(e));
  }
  if (t[1].text.empty() || t[1].text[0] < 'A') return unknown();
  auto d = unix_date_at(t, 1, now_secs);
  if (!d) return unknown();
  FileEntry e;
  e.size = digits_value(t[0].text);
  e.modified = d->millis;
  std::string_view name = rest_after_one_space(line, t[d->last].end);
  if (name.size() > 1 && name.back() == '/') e.is_dir = true, name.remove_suffix(1), e.size = 0;
  e.name = std::string(name);
  return entry_of(std::move(e));
}

// The date of a DOS/IIS line: "01-05-24", "01-05-2024", "2024-01-05", "10/16/2018" (month first
// unless the first number cannot be a month), "16.10.2018" (day first).
std::optional<Ymd> dos_date(std::string_view s) {
  if (s.size() < 6) return std::nullopt;
  if (auto iso = ymd_of(s, '-')) return iso;
  for (char sep : {'-', '/', '.'}) {
    auto p = split_on(s, sep);
    if (p.size() != 3) continue;
    if (!all_digits(p[0]) || !all_digits(p[1]) || !all_digits(p[2]) || p[0].size() > 2 || p[1].size() > 2 ||
        p[2].size() < 2 || p[2].size() > 4)
      return std::nullopt;
    uint64_t a = digits_value(p[0]), b = digits_value(p[1]);
    bool day_first = sep == '.' || a > 12;
    uint64_t month = day_first ? b : a, day = day_first ? a : b;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return Ymd{dos_year(digits_value(p[2]), p[2].size()), month, day};
  }
  return std::nullopt;
}

// DOS/IIS: "01-05-24  03:04PM  <DIR>  Photos", "2024-01-05 15:04 1024 a.jpg",
// "10/16/2018  10:25 PM  1,024 a.txt".
Read read_dos(std::string_view line, const Tokens& t) {
  if (t.size() < 4) return unknown();
  auto first = t[0].text;
  if (first[0] < '0' || first[0] > '9') return unknown();
  auto date = dos_date(first);
  if (!date) return unknown();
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
  // The dash forms keep their long-standing reader (three-digit years, "12:xx" without AM/PM).
  bool dashed = first.find('-') != std::string_view::npos && !ymd_of(first, '-') &&
                digits_value(first.substr(0, first.find('-'))) <= 12;
  e.modified = dashed ? parse_dos_ftp_date(first, time)
                      : approx_millis(date->year, date->month, date->day, clock->hour, clock->minute);
  e.name = std::string(rest_after(line, t[k].end));
  return entry_of(std::move(e));
}

struct Context {
  bool mvs_members = false;  // after a member listing's header
};

Read read_line(std::string_view line, const Tokens& t, uint64_t now_secs, const Context& ctx) {
  if (t.empty()) return known();
  if (line[0] == '+') return read_eplf(line);
  // Facts stand before the first white space (found without searching every line twice).
  if (t[0].text.find('=') != std::string_view::npos)
    if (auto r = read_facts(line); r.outcome != Outcome::unknown) return r;
  if (auto r = read_nonstop(t); r.outcome != Outcome::unknown) return r;
  if (auto r = read_unix(line, t, now_secs); r.outcome != Outcome::unknown) return r;
  if (auto r = read_dos(line, t); r.outcome != Outcome::unknown) return r;
  if (auto r = read_os2(line, t); r.outcome != Outcome::unknown) return r;
  if (auto r = read_size_first(line, t, now_secs); r.outcome != Outcome::unknown) return r;
  // A VMS entry starts at the line's beginning; its second line may be indented.
  if (!starts_with_space(line))
    if (auto r = read_vms(t); r.outcome != Outcome::unknown) return r;
  if (auto r = read_as400(line, t); r.outcome != Outcome::unknown) return r;
  if (auto r = read_mvs(t, ctx.mvs_members); r.outcome != Outcome::unknown) return r;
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

void append_entries_json(std::string& out, const std::vector<FileEntry>& entries) {
  size_t need = 2;
  for (const auto& e : entries) need += e.name.size() + 80;
  out.reserve(out.size() + need);
  prefer_huge_pages(out.data() + out.size(), out.capacity() - out.size());
  char num[24];
  auto number = [&](uint64_t v) {
    char* p = num + sizeof num;
    do *--p = static_cast<char>('0' + v % 10), v /= 10;
    while (v);
    out.append(p, static_cast<size_t>(num + sizeof num - p));
  };
  out += '[';
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    out += i ? ",{\"name\":" : "{\"name\":";
    append_json_string(out, e.name);
    out += e.is_dir ? ",\"is_dir\":true,\"size\":" : ",\"is_dir\":false,\"size\":";
    number(e.size);
    out += ",\"modified\":";
    number(e.modified);
    out += '}';
  }
  out += ']';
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
  Tokens t;
  line = without_line_end(line);
  split_fields(line, t);
  auto r = read_line(line, t, now_secs, Context{});
  if (r.outcome != Outcome::entry) return std::nullopt;
  return std::move(r.entry);
}

struct ListingReader::State {
  uint64_t now_secs;
  size_t max_entries;
  Listing out;
  std::unordered_set<std::string> vms_names;
  std::vector<std::pair<size_t, As400Date>> as400_open;  // entries whose date reads either way
  bool as400_day_first = false, as400_month_first = false;
  Context ctx;
  Tokens t, next_t;
  std::string partial;  // a line whose end has not come yet
  std::string held;     // a lone VMS name, waiting to see whether the next line holds its facts
  bool holding = false;
  std::string joined;

  // One line (a VMS entry's two joined), split into `t`.
  void read(std::string_view line) {
    auto r = read_line(line, t, now_secs, ctx);
    if (mvs_member_header(t)) ctx.mvs_members = true;
    if (r.outcome == Outcome::unknown) ++out.skipped;
    if (r.outcome != Outcome::entry) return;
    if (out.entries.size() >= max_entries) {
      out.too_many = true;
      return;
    }
    if (!starts_with_space(line) && vms_name(t[0].text) && read_vms(t).outcome == Outcome::entry) {
      // The newest version comes first and takes the plain name; older ones keep theirs.
      if (!vms_names.insert(r.entry.name).second) r.entry.name = std::string(t[0].text);
    }
    if (r.as400.ambiguous) {
      as400_day_first = as400_day_first || r.as400.first > 12;
      as400_month_first = as400_month_first || r.as400.second > 12;
      if (r.as400.first <= 12 && r.as400.second <= 12) as400_open.emplace_back(out.entries.size(), r.as400);
    }
    // A long listing gets room for every entry it may hold at once: the addresses are only
    // reserved, and each doubling would copy all entries into memory touched afresh.
    if (out.entries.size() == out.entries.capacity() && out.entries.size() >= 4096) reserve(max_entries);
    out.entries.push_back(std::move(r.entry));
  }

  void reserve(size_t n) {
    out.entries.reserve(std::min(n, max_entries));
    prefer_huge_pages(out.entries.data() + out.entries.size(),
                      (out.entries.capacity() - out.entries.size()) * sizeof(FileEntry));
  }

  void read_held() {
    holding = false;
    split_fields(held, t);
    read(held);
  }

  // One line without its end.
  void take(std::string_view line) {
    if (out.too_many) return;
    if (holding) {
      split_fields(line, next_t);
      if (vms_continuation(next_t)) {
        holding = false;
        joined.assign(held).append(" ").append(line);
        split_fields(joined, t);
        read(joined);
        return;
      }
      read_held();
      if (out.too_many) return;
    }
    split_fields(line, t);
    // A long VMS name stands alone on its line, its facts on the next one.
    if (t.size() == 1 && !starts_with_space(line) && vms_name(t[0].text)) {
      held.assign(line);
      holding = true;
      return;
    }
    read(line);
  }
};

ListingReader::ListingReader(uint64_t now_secs, size_t max_entries) : s_(std::make_unique<State>()) {
  s_->now_secs = now_secs;
  s_->max_entries = max_entries;
}

ListingReader::~ListingReader() = default;

void ListingReader::reserve(size_t entries) { s_->reserve(entries); }

bool ListingReader::full() const { return s_->out.too_many; }

void ListingReader::feed(std::string_view bytes) {
  State& s = *s_;
  while (!bytes.empty() && !s.out.too_many) {
    const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
    if (!nl) {
      s.partial.append(bytes);
      return;
    }
    const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - bytes.data());
    if (s.partial.empty()) {
      s.take(without_line_end(bytes.substr(0, len)));
    } else {
      s.partial.append(bytes.substr(0, len));
      s.take(without_line_end(s.partial));
      s.partial.clear();
    }
    bytes.remove_prefix(len + 1);
  }
}

Listing ListingReader::finish() {
  State& s = *s_;
  if (!s.partial.empty()) {
    s.take(without_line_end(s.partial));
    s.partial.clear();
  }
  if (s.holding && !s.out.too_many) s.read_held();
  // Dates that read either way follow the listing's other lines.
  if (s.as400_day_first && !s.as400_month_first)
    for (const auto& [i, d] : s.as400_open)
      s.out.entries[i].modified = approx_millis(d.year, d.second, d.first, d.clock.hour, d.clock.minute);
  return std::move(s.out);
}

Listing parse_listing_text(std::string_view body, uint64_t now_secs, size_t max_entries) {
  ListingReader reader(now_secs, max_entries);
  reader.reserve(static_cast<size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
  reader.feed(body);
  return reader.finish();
}

Listing parse_listing(const std::vector<std::string>& lines, uint64_t now_secs) {
  std::string body;
  for (const auto& l : lines) body.append(l).push_back('\n');
  return parse_listing_text(body, now_secs);
}

std::vector<FileEntry> parse_list_lines(const std::vector<std::string>& lines, uint64_t now_secs) {
  return parse_listing(lines, now_secs).entries;
}

UnixDate parse_unix_ftp_date(std::string_view month, std::string_view day, std::string_view time_or_year,
                             uint64_t now_secs) {
  uint64_t month_n = static_cast<uint64_t>(month_number(month));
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
    for (auto& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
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
