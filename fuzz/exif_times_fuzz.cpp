// The EXIF time reader of our own, over a file of any bytes under each extension it is given.
#include "fuzz_input.hpp"
#include "media/exif_times.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = lf::fuzz::input_file(data, size, "cr3");
  (void)lf::media::read_exif_times_direct(path);
  (void)lf::media::capture_from_datetime(lf::fuzz::text_of(data, size < 64 ? size : 64));
  return 0;
}
