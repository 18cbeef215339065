// Every reader of outside JSON: the depth bound holds before any parser runs, and a refused
// or malformed text is an error, never a crash.
#include <optional>
#include <stdexcept>

#include "calendar/event_record.hpp"
#include "common/json_util.hpp"
#include "fuzz_input.hpp"

namespace {

// The depth scan a byte at a time, as the word-at-a-time one must answer.
std::optional<size_t> too_deep_bytewise(std::string_view t, size_t max_depth) {
  size_t depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      for (++i; i < t.size() && t[i] != '"'; ++i)
        if (t[i] == '\\') ++i;
      if (i >= t.size()) return std::nullopt;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lf;
  const std::string text(fuzz::text_of(data, size));
  const bool deep = json_too_deep_at(text).has_value();
  // Small bounds too, so that short inputs reach them.
  for (const size_t bound : {size_t{0}, size_t{1}, size_t{3}, size_t{8}, kMaxJsonDepth})
    if (json_too_deep_at(text, bound) != too_deep_bytewise(text, bound)) __builtin_trap();
  try {
    const Json v = parse_json(text);
    if (deep) __builtin_trap();  // a text past the bound was parsed
    (void)json_text_lossy(v);
  } catch (const Json::exception&) {
  }
  if (deep && !parse_json_or_discarded(text).is_discarded()) __builtin_trap();
  try {
    DuplicateKey dup;
    (void)parse_json_rejecting_duplicate_keys(text, dup);
  } catch (const Json::exception&) {
  }
  try {
    (void)calendar::read_event_page(text);
  } catch (const std::exception&) {
  }
  return 0;
}
