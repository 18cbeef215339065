// FTP directory listings, whole and fed in pieces as they arrive: both readings agree.
#include "fuzz_input.hpp"
#include "transfer/listing_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lf::transfer;
  if (size == 0) return 0;
  // The first byte chooses where the pieces are cut and how many entries are taken.
  const size_t step = 1 + data[0] % 61;
  const size_t max_entries = data[0] & 0x80 ? 3 : kMaxListingEntries;
  const std::string_view body = lf::fuzz::text_of(data + 1, size - 1);
  constexpr uint64_t kNow = 1735689600;  // 2025-01-01
  const Listing whole = parse_listing_text(body, kNow, max_entries);
  ListingReader reader(kNow, max_entries);
  for (size_t at = 0; at < body.size() && !reader.full(); at += step) reader.feed(body.substr(at, step));
  const Listing pieces = reader.finish();
  if (whole.entries.size() != pieces.entries.size() || whole.too_many != pieces.too_many) __builtin_trap();
  for (size_t i = 0; i < whole.entries.size(); ++i)
    if (whole.entries[i].name != pieces.entries[i].name) __builtin_trap();
  std::string out;
  append_entries_json(out, whole.entries);
  for (size_t at = 0; at < body.size();) {
    const size_t nl = body.find('\n', at);
    const std::string_view line = body.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    (void)parse_ftp_entry(line);
    (void)parse_list_line(line, kNow);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return 0;
}
