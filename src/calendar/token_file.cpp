#include "calendar/token_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "common/atomic_write.hpp"
#include "common/capped_read.hpp"
#include "common/log.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"

namespace lf::calendar {
namespace {

// A token file is a few KB.
constexpr size_t kMaxTokenFileBytes = 1u << 20;

// Guards no data: serialises every write and removal of the token file.
std::mutex token_write_lock;
std::atomic<uint64_t> generation{0};

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool read_int(const Json& v, int32_t lo, int32_t hi, int32_t& out) {
  if (!v.is_number_integer()) return false;
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) return false;
    out = static_cast<int32_t>(u);
    return out >= lo;
  }
  const auto i = v.get<int64_t>();
  if (i < lo || i > hi) return false;
  out = static_cast<int32_t>(i);
  return true;
}

std::optional<Expiry> read_expiry(const Json& v) {
  if (!v.is_array() || v.size() != 9) return std::nullopt;
  Expiry e;
  if (!read_int(v[0], -9999, 9999, e.year) || !read_int(v[1], 1, is_leap(e.year) ? 366 : 365, e.ordinal) ||
      !read_int(v[2], 0, 23, e.hour) || !read_int(v[3], 0, 59, e.minute) || !read_int(v[4], 0, 59, e.second) ||
      !read_int(v[5], 0, 999'999'999, e.nanosecond) || !read_int(v[6], -25, 25, e.offset_hours) ||
      !read_int(v[7], -59, 59, e.offset_minutes) || !read_int(v[8], -59, 59, e.offset_seconds))
    return std::nullopt;
  // The three parts of an offset share one sign.
  const bool neg = e.offset_hours < 0 || e.offset_minutes < 0 || e.offset_seconds < 0;
  const bool pos = e.offset_hours > 0 || e.offset_minutes > 0 || e.offset_seconds > 0;
  if (neg && pos) return std::nullopt;
  return e;
}

// A text or null member; false for any other type.
bool read_opt_text(const Json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<std::vector<StoredToken>> decode_list(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<StoredToken> list;
  for (const auto& item : v) {
    if (!item.is_object()) return std::nullopt;
    auto scopes = item.find("scopes");
    auto token = item.find("token");
    if (scopes == item.end() || token == item.end() || !scopes->is_array() || !token->is_object())
      return std::nullopt;
    StoredToken st;
    for (const auto& s : *scopes) {
      if (!s.is_string()) return std::nullopt;
      st.scopes.push_back(s.get<std::string>());
    }
    if (!read_opt_text(*token, "access_token", st.token.access_token) ||
        !read_opt_text(*token, "refresh_token", st.token.refresh_token) ||
        !read_opt_text(*token, "id_token", st.token.id_token))
      return std::nullopt;
    if (auto e = token->find("expires_at"); e != token->end() && !e->is_null()) {
      st.token.expires_at = read_expiry(*e);
      if (!st.token.expires_at) return std::nullopt;
    }
    list.push_back(std::move(st));
  }
  return list;
}

// The whole text as one value; a key given twice makes it unreadable.
std::optional<std::vector<StoredToken>> parse_strict(std::string_view text) {
  DuplicateKey dup;
  try {
    Json v = parse_json_rejecting_duplicate_keys(text, dup);
    if (dup.found) return std::nullopt;
    return decode_list(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Only the first value at the start of the text, whatever follows it.
std::optional<std::vector<StoredToken>> parse_first_value(const std::string& text) {
  std::istringstream in(text);
  Json first;
  try {
    in >> first;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  in.clear();
  const auto end = in.tellg();
  if (end <= 0) return std::nullopt;
  return parse_strict(std::string_view(text).substr(0, static_cast<size_t>(end)));
}

// Length of the white-space character at `i` (Unicode's White_Space set), or 0.
size_t white_space_at(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (is("\xc2\x85") || is("\xc2\xa0")) return 2;
  if (is("\xe1\x9a\x80") || is("\xe2\x80\xa8") || is("\xe2\x80\xa9") || is("\xe2\x80\xaf") || is("\xe2\x81\x9f") ||
      is("\xe3\x80\x80"))
    return 3;
  if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const unsigned char t = static_cast<unsigned char>(s[i + 2]);
    if (t >= 0x80 && t <= 0x8a) return 3;  // U+2000 to U+200A
  }
  return 0;
}

size_t skip_white(std::string_view s, size_t i) {
  while (i < s.size()) {
    const size_t n = white_space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

std::optional<std::string> salvage_refresh_token(std::string_view text) {
  constexpr std::string_view key = "\"refresh_token\"";
  size_t i = text.find(key);
  if (i == std::string_view::npos) return std::nullopt;
  i = skip_white(text, i + key.size());
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  i = skip_white(text, i + 1);
  if (i >= text.size() || text[i] != '"') return std::nullopt;
  const size_t close = text.find('"', i + 1);
  if (close == std::string_view::npos || close == i + 1) return std::nullopt;
  return std::string(text.substr(i + 1, close - i - 1));
}

Json expiry_json(const Expiry& e) {
  return Json::array({e.year, e.ordinal, e.hour, e.minute, e.second, e.nanosecond, e.offset_hours,
                      e.offset_minutes, e.offset_seconds});
}

Json opt_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Status write_locked(const std::string& path, std::string_view bytes) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return err("token.json has no parent directory");
  const std::string dir = path.substr(0, slash);
  // The ancestors as the umask allows; the folder holding tokens itself owner-only.
  if (const auto up = dir.find_last_of('/'); up != std::string::npos && up > 0)
    if (auto made = create_dirs(dir.substr(0, up)); !made) return err(ErrKind::io, made.error());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(ErrKind::io, last_os_error());
  AtomicStep step = AtomicStep::open;
  auto written = write_file_atomic(path, bytes, 0600, &step);
  if (written) return {};
  static constexpr const char* prefix[] = {"Failed to open temp token file: ", "Failed to write token.json: ",
                                           "Failed to flush token.json: ", "Failed to replace token.json: "};
  return err(ErrKind::io, prefix[static_cast<int>(step)] + written.error());
}

}  // namespace

Expiry Expiry::from(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1'000'000'000, rem = ns % 1'000'000'000;
  if (rem < 0) {
    rem += 1'000'000'000;
    --secs;
  }
  int64_t days = secs / 86400, sod = secs % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  Expiry e;
  e.year = static_cast<int32_t>(y);
  e.ordinal = static_cast<int32_t>(days - days_from_civil(y, 1, 1) + 1);
  e.hour = static_cast<int32_t>(sod / 3600);
  e.minute = static_cast<int32_t>(sod % 3600 / 60);
  e.second = static_cast<int32_t>(sod % 60);
  e.nanosecond = static_cast<int32_t>(rem);
  return e;
}

std::chrono::system_clock::time_point Expiry::time_point() const {
  using namespace std::chrono;
  const int64_t days = days_from_civil(year, 1, 1) + ordinal - 1;
  const int64_t offset = offset_hours * 3600LL + offset_minutes * 60LL + offset_seconds;
  const int64_t secs = days * 86400 + hour * 3600LL + minute * 60LL + second - offset;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanosecond)));
}

Expiry already_expired() { return Expiry::from(std::chrono::system_clock::now() - std::chrono::hours(1)); }

std::vector<std::string> scope_key(const std::vector<std::string>& scopes) {
  std::vector<std::string> key = scopes;
  std::sort(key.begin(), key.end());
  key.erase(std::unique(key.begin(), key.end()), key.end());
  return key;
}

std::vector<std::string> scope_key(const std::vector<std::string_view>& scopes) {
  return scope_key(std::vector<std::string>(scopes.begin(), scopes.end()));
}

std::string encode_token_list(const std::vector<StoredToken>& list) {
  Json arr = Json::array();
  for (const auto& st : list) {
    Json token;
    token["access_token"] = opt_json(st.token.access_token);
    token["refresh_token"] = opt_json(st.token.refresh_token);
    token["expires_at"] = st.token.expires_at ? expiry_json(*st.token.expires_at) : Json(nullptr);
    token["id_token"] = opt_json(st.token.id_token);
    Json rec;
    rec["scopes"] = st.scopes;
    rec["token"] = std::move(token);
    arr.push_back(std::move(rec));
  }
  return arr.dump();
}

Status write_token_file(const std::string& path, std::string_view bytes) {
  std::lock_guard lock(token_write_lock);
  return write_locked(path, bytes);
}

Status write_token_file_if_current(const std::string& path, std::string_view bytes, uint64_t gen, bool& written) {
  std::lock_guard lock(token_write_lock);
  written = false;
  if (generation.load() != gen) return {};
  auto r = write_locked(path, bytes);
  written = r.ok();
  return r;
}

void advance_token_generation() {
  std::lock_guard lock(token_write_lock);
  generation.fetch_add(1);
}

uint64_t token_generation() { return generation.load(); }

Status remove_token_file(const std::string& path) {
  std::lock_guard lock(token_write_lock);
  generation.fetch_add(1);
  if (::unlink(path.c_str()) != 0) return err(ErrKind::io, last_os_error());
  return {};
}

Result<LoadedTokens> load_token_entries(const std::string& path) {
  // A FIFO, a device or a huge file in its place must never hold the reader or its memory.
  auto read = read_regular_file(path, kMaxTokenFileBytes);
  if (!read) {
    if (read.is(ErrKind::not_found)) return LoadedTokens{};
    log_error("⚠️ [Lumenfold] token.json could not be read and counts as unreadable: " + read.error());
    return err(ErrKind::io, "Could not read token file: " + read.error());
  }
  const std::string& text = *read;
  if (!is_valid_utf8(text)) return err(ErrKind::io, "Could not read token file: stream did not contain valid UTF-8");

  LoadedTokens out;
  if (auto whole = parse_strict(text)) {
    out.list = std::move(*whole);
  } else if (auto first = parse_first_value(text)) {
    log_line("🩹 [Lumenfold] token.json had trailing junk — keeping the readable part.");
    out.list = std::move(*first);
    out.changed = true;
  } else if (auto refresh = salvage_refresh_token(text)) {
    log_line("🩹 [Lumenfold] token.json is unreadable — rebuilding it from the refresh token.");
    StoredToken st;
    st.scopes = {std::string(kCalendarEventsScope)};
    st.token.refresh_token = std::move(*refresh);
    st.token.expires_at = already_expired();
    out.list.push_back(std::move(st));
    out.changed = true;
  } else {
    return err("token.json is unreadable and holds no refresh token");
  }
  for (auto& st : out.list) {
    if (st.token.refresh_token && !st.token.expires_at) {
      st.token.expires_at = already_expired();
      out.changed = true;
    }
  }
  return out;
}

Result<std::string> token_file_path() {
  auto dir = config_dir();
  if (!dir) return err("Could not resolve app config directory: " + dir.error());
  return *dir + "/token.json";
}

}  // namespace lf::calendar
