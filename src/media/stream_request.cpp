#include "media/stream_request.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "common/ascii.hpp"
#include "common/url_text.hpp"

namespace lf::media {
namespace {

bool parse_u64(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

StreamQuery parse_stream_query(std::string_view q) {
  StreamQuery out;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string key = percent_decode(pair.substr(0, eq), true);
    const std::string value = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true);
    // The first occurrence wins; a repeated key cannot smuggle in another path.
    if (key == "path" && !out.path) out.path = value;
    else if (key == "token" && !out.token) out.token = value;
  }
  return out;
}

std::string extension_of(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(base.substr(dot + 1));
}

bool is_video_kind(const std::string& ext) {
  static const char* kinds[] = {"mp4", "mov", "avi", "mkv", "webm", "m4v", "ogg"};
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

std::string http_date(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<time_t> parse_http_date(std::string_view s) {
  struct tm tm {};
  const std::string text(s);
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end) return std::nullopt;
  return timegm(&tm);
}

// One byte range of a "bytes=" header; several ranges are refused like an unsatisfiable one.
RangeKind parse_byte_range(std::string_view header, uint64_t size, ByteRange& out) {
  header = trim(header);
  if (header.substr(0, 6) != "bytes=") return RangeKind::None;  // another unit: serve the whole file
  std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return RangeKind::Unsatisfiable;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeKind::Unsatisfiable;
  const std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  uint64_t x = 0, y = 0;
  if (a.empty()) {  // suffix range: the last y bytes
    if (!parse_u64(b, y) || y == 0 || size == 0) return RangeKind::Unsatisfiable;
    out = {size - std::min(y, size), size - 1};
    return RangeKind::One;
  }
  if (!parse_u64(a, x) || x >= size) return RangeKind::Unsatisfiable;
  if (b.empty()) y = size - 1;
  else if (!parse_u64(b, y) || y < x) return RangeKind::Unsatisfiable;
  out = {x, std::min(y, size - 1)};
  return RangeKind::One;
}

}  // namespace lf::media
