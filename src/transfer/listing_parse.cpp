#include "transfer/listing_parse.hpp"

#include "common/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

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

std::vector<Token> split_fields(std::string_view line) {
  std::vector<Token> out;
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

// The rest of the line after a field: leading white space off, then trailing CRs, then LFs.
std::string name_after(std::string_view line, size_t end) {
  std::string_view rest = trim_start_unicode(line.substr(end));
  while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  return std::string(rest);
}

enum class Form { None, Unix, Dos };

Form form_of(std::string_view line, const std::vector<Token>& f) {
  if (f.size() > 8) return Form::Unix;
  if (f.size() >= 4 && !line.empty() && line[0] >= '0' && line[0] <= '9') return Form::Dos;
  return Form::None;
}

bool usable_name(const std::string& n) { return !n.empty() && n != "." && n != ".."; }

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

constexpr uint64_t kMonth = 2'628'000;
constexpr uint64_t kDay = 86'400;
constexpr uint64_t kYear = 31'536'000;

uint64_t year_part(uint64_t year) { return year < 1970 ? 0 : (year - 1970) * kYear; }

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
  auto fields = split_fields(line);
  ParsedName out;
  switch (form_of(line, fields)) {
    case Form::Unix:
      out.is_dir = line[0] == 'd';
      out.name = name_after(line, fields[7].end);
      break;
    case Form::Dos:
      out.is_dir = line.find("<DIR>") != std::string_view::npos;
      out.name = name_after(line, fields[2].end);
      break;
    case Form::None:
      return std::nullopt;
  }
  if (!usable_name(out.name)) return std::nullopt;
  return out;
}

std::optional<FileEntry> parse_list_line(std::string_view line, uint64_t now_secs) {
  auto fields = split_fields(line);
  FileEntry e;
  switch (form_of(line, fields)) {
    case Form::Unix:
      e.is_dir = line[0] == 'd';
      e.size = parse_unsigned(fields[4].text).value_or(0);
      e.modified = parse_unix_ftp_date(fields[5].text, fields[6].text, fields[7].text, now_secs).millis;
      e.name = name_after(line, fields[7].end);
      break;
    case Form::Dos:
      e.is_dir = line.find("<DIR>") != std::string_view::npos;
      e.size = e.is_dir ? 0 : parse_unsigned(fields[2].text).value_or(0);
      e.modified = parse_dos_ftp_date(fields[0].text, fields[1].text);
      e.name = name_after(line, fields[2].end);
      break;
    case Form::None:
      return std::nullopt;
  }
  if (!usable_name(e.name)) return std::nullopt;
  return e;
}

std::vector<FileEntry> parse_list_lines(const std::vector<std::string>& lines, uint64_t now_secs) {
  std::vector<FileEntry> out;
  for (const auto& l : lines)
    if (auto e = parse_list_line(l, now_secs)) out.push_back(std::move(*e));
  return out;
}

UnixDate parse_unix_ftp_date(std::string_view month, std::string_view day, std::string_view time_or_year,
                             uint64_t now_secs) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  uint64_t month_n = 1;
  std::string m = ascii_lower(month);
  for (uint64_t k = 0; k < 12; ++k)
    if (m == kMonths[k]) month_n = k + 1;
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
  if (auto yy = parse_unsigned(parts[2])) year = *yy < 70 ? 2000 + *yy : 1900 + *yy;
  secs += year_part(year);
  if (time.size() >= 4) {
    std::string t(time);
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool pm = t.find("PM") != std::string::npos;
    for (const char* marker : {"AM", "PM"})
      for (size_t p; (p = t.find(marker)) != std::string::npos;) t.erase(p, 2);
    auto hm = split_on(t, ':');
    if (hm.size() == 2) {
      uint64_t hour = parse_unsigned(hm[0]).value_or(0);
      uint64_t minute = parse_unsigned(hm[1]).value_or(0);
      if (pm) hour = hour > 11 ? hour : hour + 12;
      else if (hour == 12) hour = 0;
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
