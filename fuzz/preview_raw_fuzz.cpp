// The RAW preview's readers that run in process: the embedded JPEG's TIFF walk, the byte scan
// and LibRaw's half-size decode.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "fuzz_input.hpp"
#include "media/preview_raw.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lf::media;
  static const char* const kExtensions[] = {"arw", "cr2", "nef", "dng"};
  const std::string& path = lf::fuzz::input_file(data, size, kExtensions[size ? data[size - 1] % 4 : 0]);
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    (void)embedded_jpeg(fd);
    ::close(fd);
  }
  (void)largest_embedded_jpeg(lf::fuzz::text_of(data, size));
  if (auto rows = libraw_rows(path)) {
    std::vector<unsigned char> scratch(static_cast<size_t>(rows->width) * 3);
    for (int y = 0; y < rows->height; y += 97) (void)rows->row(y, scratch.data());
  }
  return 0;
}
