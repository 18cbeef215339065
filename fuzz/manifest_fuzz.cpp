// The update manifest: any text is a record or an error.
#include "fuzz_input.hpp"
#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = lf::fuzz::text_of(data, size);
  for (const char* running : {"0.0.1", "4.3.0"}) {
    auto r = lf::update::parse_manifest(text, running, lf::update::current_target());
    if (r && *r) (void)lf::update::record_json(**r);
  }
  return 0;
}
