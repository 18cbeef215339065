// Every reader of outside JSON: the depth bound holds before any parser runs, and a refused
// or malformed text is an error, never a crash.
#include <stdexcept>

#include "calendar/event_record.hpp"
#include "common/json_util.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lf;
  const std::string text(fuzz::text_of(data, size));
  const bool deep = json_too_deep_at(text).has_value();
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
