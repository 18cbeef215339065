// The JPEG DC decoder over any bytes: a picture or a refusal, never a read past its slack.
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "media/jpeg_dc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lf::media;
  bool incomplete = false;
  (void)jpeg_dc_size(lf::fuzz::text_of(data, size), &incomplete);
  std::vector<unsigned char> file(size + kJpegDcSlack);
  if (size) std::memcpy(file.data(), data, size);
  if (auto pic = decode_jpeg_dc(file.data(), size, 4000000)) {
    if (pic->pixels.size() != static_cast<size_t>(pic->width) * pic->height * pic->channels) __builtin_trap();
  }
  return 0;
}
