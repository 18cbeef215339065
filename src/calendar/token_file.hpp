// token.json: the saved Google tokens, their one writer, and the reader that repairs a
// damaged file.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::calendar {

inline constexpr std::string_view kCalendarEventsScope = "https://www.googleapis.com/auth/calendar.events";

// A moment as the file writes it: year, day of the year, time of day, nanoseconds and the
// UTC offset (always zero when we write it; kept as read so a rewrite does not shift it).
struct Expiry {
  int32_t year = 1970, ordinal = 1, hour = 0, minute = 0, second = 0, nanosecond = 0;
  int32_t offset_hours = 0, offset_minutes = 0, offset_seconds = 0;

  static Expiry from(std::chrono::system_clock::time_point t);
  std::chrono::system_clock::time_point time_point() const;
};

struct TokenRecord {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<Expiry> expires_at;
  std::optional<std::string> id_token;
};

struct StoredToken {
  std::vector<std::string> scopes;
  TokenRecord token;
};

// The current UTC time minus one hour: an access token that must be refreshed on first use.
Expiry already_expired();

// The scopes sorted in byte order without duplicates.
std::vector<std::string> scope_key(const std::vector<std::string>& scopes);
std::vector<std::string> scope_key(const std::vector<std::string_view>& scopes);

// The compact JSON text of a token list, keys in the file's order.
std::string encode_token_list(const std::vector<StoredToken>& list);

// Replaces `path` through "token.json.tmp" beside it (0600, fsync, rename) under the
// process-wide write lock.
Status write_token_file(const std::string& path, std::string_view bytes);

// The token store's write: as above, but only while no logout, save or cache invalidation
// happened since `generation` was read; otherwise nothing is written and `written` is false.
Status write_token_file_if_current(const std::string& path, std::string_view bytes, uint64_t generation,
                                   bool& written);

// Advances the token generation, so writers that began before now change nothing on disk.
void advance_token_generation();
uint64_t token_generation();

// Under the write lock: advances the generation, then removes `path`.
Status remove_token_file(const std::string& path);

struct LoadedTokens {
  std::vector<StoredToken> list;
  bool changed = false;  // the list differs from the file and should be written back
};

// Reads and, where needed, repairs the list; never writes. An absent file is an empty list.
Result<LoadedTokens> load_token_entries(const std::string& path);

// `token.json` in the configuration folder, or "Could not resolve app config directory: …".
Result<std::string> token_file_path();

}  // namespace lf::calendar
