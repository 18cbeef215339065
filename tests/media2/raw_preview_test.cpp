// The RAW route's decode and its banded scale and encode against LibRaw's own in-memory image
// and the one-thread encode.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include "common/json_util.hpp"
#include "media/jpeg_preview.hpp"
#include "media/preview.hpp"
#include "media2_support.hpp"
#include "support/test_support.hpp"

using namespace lf::test;
using namespace lf::test::media2;

namespace {

struct Pixels {
  int width = 0, height = 0, bands = 0;
  std::vector<unsigned char> data;
};

// Decoded by libvips, not by the code under test.
Pixels decode(const std::string& jpeg) {
  Pixels p;
  if (VIPS_INIT("test")) return p;
  VipsImage* img = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
  if (!img) return p;
  size_t size = 0;
  void* mem = vips_image_write_to_memory(img, &size);
  p.width = vips_image_get_width(img), p.height = vips_image_get_height(img), p.bands = vips_image_get_bands(img);
  p.data.assign(static_cast<unsigned char*>(mem), static_cast<unsigned char*>(mem) + size);
  g_free(mem);
  g_object_unref(img);
  return p;
}

double mean_abs_difference(const Pixels& a, const Pixels& b) {
  if (a.data.size() != b.data.size() || a.data.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
  return sum / double(a.data.size());
}

}  // namespace

// Rows made from LibRaw's working image are the bytes of its in-memory image, for files as
// shot and for one the camera recorded as turned. (DNG.dng is not among them: its image data is
// stripped, and what LibRaw makes of it changes from one decode to the next.)
TEST(RawPreview, RowsAreLibRawsInMemoryImage) {
  TempDir t;
  write_file(t / "gradient.dng", tiny_dng(640, 426));
  for (const std::string& path :
       std::vector<std::string>{t / "gradient.dng", fixture("camera/IMG_1361.dng"), fixture("camera/Nikon.nef")}) {
    auto bitmap = lf::media::libraw_decode(path);
    auto rows = lf::media::libraw_rows(path);
    ASSERT_TRUE(bitmap && rows) << path;
    ASSERT_EQ(std::make_pair(rows->width, rows->height), std::make_pair(bitmap->width, bitmap->height)) << path;
    std::vector<unsigned char> scratch(size_t(rows->width) * 3);
    int differing = 0;
    for (int y = 0; y < rows->height; ++y) {
      const unsigned char* row = rows->row(y, scratch.data());
      ASSERT_NE(row, nullptr) << path << " row " << y;
      differing += std::memcmp(row, bitmap->pixels.data() + size_t(y) * scratch.size(), scratch.size()) != 0;
    }
    EXPECT_EQ(differing, 0) << path;
    EXPECT_EQ(rows->row(rows->height, scratch.data()), nullptr);
  }
}

// Bands joined with restart markers decode to the one-thread picture: odd sizes, grey, an
// enlargement, more bands than rows of blocks, and more than eight bands (the marker numbers
// wrap).
TEST(RawPreview, BandsDecodeToTheOneThreadPicture) {
  struct Case {
    int width, height, channels, box, bands;
  };
  for (const Case c : {Case{3000, 2000, 3, 1920, 4}, Case{301, 203, 3, 100, 3}, Case{1000, 37, 1, 600, 4},
                       Case{64, 9, 3, 16, 8}, Case{640, 480, 3, 1920, 5}, Case{4000, 200, 1, 1920, 12},
                       Case{17, 3000, 3, 1920, 4}, Case{500, 500, 3, 300, 1}}) {
    std::mt19937 gen(uint32_t(c.width * 7 + c.height));
    const size_t stride = size_t(c.width) * c.channels;
    std::vector<unsigned char> picture(stride * size_t(c.height));
    for (size_t i = 0; i < picture.size(); ++i)
      picture[i] = static_cast<unsigned char>((i % stride) * 255 / stride / 2 + gen() % 128);
    const unsigned char* next = picture.data();
    auto serial = lf::media::scale_and_encode(c.width, c.height, c.channels, c.box, [&] {
      const unsigned char* row = next;
      next += stride;
      return row;
    });
    auto banded = lf::media::scale_and_encode_bands(
        c.width, c.height, c.channels, c.box,
        [&](int y, unsigned char*) { return picture.data() + size_t(y) * stride; }, c.bands);
    const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                              std::to_string(c.box) + ", " + std::to_string(c.bands) + " bands";
    ASSERT_TRUE(serial && banded) << label;
    if (c.bands == 1) {
      EXPECT_EQ(*banded, *serial) << label;
    }
    const Pixels a = decode(*serial), b = decode(*banded);
    const auto [tw, th] = lf::media::fit_box(c.width, c.height, c.box);
    EXPECT_EQ(std::make_tuple(b.width, b.height, b.bands), std::make_tuple(tw, th, c.channels)) << label;
    EXPECT_TRUE(a.data == b.data) << label << ": mean difference " << mean_abs_difference(a, b);
  }
  // A row that does not come ends it with nothing.
  EXPECT_FALSE(lf::media::scale_and_encode_bands(
      100, 100, 3, 50, [](int y, unsigned char* s) { return y == 60 ? nullptr : s; }, 4));
}

// The whole command on a phone's DNG recorded as turned: the size of the 1920 box and the picture the
// one-thread route made (kept beside this test).
TEST(RawPreview, HighResolutionDngKeepsItsPicture) {
  auto r =
      invoke({"get_image_preview", lf::Json({{"path", fixture("camera/IMG_1361.dng")}, {"highRes", true}}).dump()});
  const auto lines = r.lines();
  ASSERT_FALSE(lines.empty()) << r.err;
  const std::string jpeg = decode_jpeg_data_url(lf::Json::parse(lines.back()).get<std::string>());
  EXPECT_EQ(jpeg_size(jpeg), std::make_pair(1440, 1920));
  const Pixels ours = decode(jpeg);
  const Pixels reference = decode(read_file(std::string(LF_SOURCE_DIR) + "/tests/media2/data/IMG_1361-high-res-preview.jpg"));
  ASSERT_EQ(std::make_pair(reference.width, reference.height), std::make_pair(1440, 1920));
  EXPECT_LT(mean_abs_difference(ours, reference), 0.5);
}
