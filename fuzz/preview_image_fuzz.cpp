// The image preview route with each of its decoders, chosen by the extension the last byte picks:
// libjpeg-turbo (with the DC decoder) for JPEG, libvips for the rest.
#include "fuzz_input.hpp"
#include "media/preview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {"jpg", "png", "tif", "webp", "gif", "heic", "jpg", "jpg"};
  const char* ext = kExtensions[size ? data[size - 1] % 8 : 0];
  const std::string& path = lf::fuzz::input_file(data, size, ext);
  (void)lf::media::image_preview(path, size % 2 == 0);
  return 0;
}
