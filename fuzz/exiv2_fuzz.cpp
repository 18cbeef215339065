// Exiv2, as the EXIF time reader hands it the files its own reader does not take.
#include "fuzz_input.hpp"
#include "media/exif_times.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {"jpg", "arw", "cr2", "nef", "dng", "cr3", "png", "tif"};
  const char* ext = kExtensions[size ? data[size - 1] % 8 : 0];
  const std::string& path = lf::fuzz::input_file(data, size, ext);
  lf::media::ExifTimes t;
  (void)lf::media::read_exif_times_exiv2(path, t);
  return 0;
}
