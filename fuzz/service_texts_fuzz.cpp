// The texts of outside services read without a JSON parser: the gallery's pages, Google's event
// descriptions, titles and times.
#include "calendar/chicago_time.hpp"
#include "calendar/event_record.hpp"
#include "fuzz_input.hpp"
#include "lookups/gallery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lf;
  const std::string_view text = fuzz::text_of(data, size);
  (void)lookups::parse_gallery_id(text);
  (void)lookups::parse_address(text);
  (void)lookups::html_unescape(text);
  (void)lookups::slugify(text);
  (void)lookups::rfc2822_date(text);
  (void)lookups::extract_between(text, "<title>", '<');
  (void)calendar::services_text(text);
  (void)calendar::service_tags(text, text.substr(0, size / 2));
  (void)calendar::is_availability_title(text);
  (void)calendar::upper_for_match(text);
  (void)calendar::parse_rfc3339(text);
  (void)calendar::rfc3339_date(text);
  (void)calendar::parse_date(text);
  (void)calendar::parse_clock(text);
  return 0;
}
