/*
 * Checks previews of pictures, camera RAWs and videos, both through the `get_image_preview`
 * command and by calling the media functions directly. Inputs are fixtures or files generated in a
 * temporary folder with libvips or TiffBuilder, so sizes and bytes are known beforehand. A
 * command's answer passes through preview(), which splits it into JPEG bytes or error text, and
 * jpeg_size() then reads the dimensions from those bytes. Where the route matters, the tests
 * compare more than size: the stored bytes of an embedded JPEG, the mean difference from a libvips
 * reference, or the exact error text.
 */
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include "common/json_util.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/jpeg_preview.hpp"
#include "media/preview.hpp"
#include "media2_support.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;
using namespace lf::test::media2;
using lf::Json;

namespace {

// With `ok` false, `error` can still be empty: the command printed nothing, or its answer was not
// a JPEG data URL.
struct Preview {
  bool ok = false;
  std::string jpeg;   // decoded bytes when ok
  std::string error;  // the text after "ERR " otherwise
};

// Judges the last line of the command's output: "ERR " and a text is a failure, anything else is
// parsed as a JSON string holding the data URL. `env` is handed to the command's run, which lets a
// test change PATH.
Preview preview(const std::string& path, bool high_res, const std::map<std::string, std::string>& env = {}) {
  auto r = invoke({"get_image_preview", Json({{"path", path}, {"highRes", high_res}}).dump()}, env);
  Preview p;
  const auto lines = r.lines();
  if (lines.empty()) return p;
  if (lines.back().rfind("ERR ", 0) == 0) {
    p.error = lines.back().substr(4);
    return p;
  }
  const std::string url = Json::parse(lines.back()).get<std::string>();
  p.jpeg = decode_jpeg_data_url(url);
  p.ok = !p.jpeg.empty();
  return p;
}

// A small picture written by libvips in the format its name asks for.
void write_picture(const std::string& path, int w, int h, int bands, bool sixteen_bit = false) {
  // FAIL and ASSERT need a function returning void, and they leave just this helper: the calling
  // test goes on after a failure here.
  if (VIPS_INIT("test")) FAIL() << "vips init";
  VipsImage *black = nullptr, *img = nullptr;
  ASSERT_EQ(vips_black(&black, w, h, "bands", bands, nullptr), 0);
  // Black times 1 plus a constant gives a flat picture. The sum is floating point, so the 16-bit
  // case casts it to ushort, while the 8-bit one asks for uchar output directly.
  if (sixteen_bit) {
    VipsImage* lin = nullptr;
    ASSERT_EQ(vips_linear1(black, &lin, 1.0, 30000.0, nullptr), 0);
    ASSERT_EQ(vips_cast_ushort(lin, &img, nullptr), 0);
    // Names the samples as 16-bit colour or grey. With four bands the tag is still RGB, which
    // makes the fourth an alpha channel.
    img->Type = bands >= 3 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16;
    g_object_unref(lin);
  } else {
    ASSERT_EQ(vips_linear1(black, &img, 1.0, 128.0, "uchar", TRUE, nullptr), 0);
  }
  ASSERT_EQ(vips_image_write_to_file(img, path.c_str(), nullptr), 0) << vips_error_buffer();
  g_object_unref(img);
  g_object_unref(black);
}

// A noisy JPEG, so that it does not compress to almost nothing.
std::string jpeg_of(int w, int h, const std::string& dir) {
  // The size is part of the name, so JPEGs of different sizes can share one folder. A libvips
  // failure answers an empty string.
  const std::string p = dir + "/src_" + std::to_string(w) + "x" + std::to_string(h) + ".jpg";
  if (VIPS_INIT("test")) return {};
  VipsImage *noise = nullptr, *img = nullptr;
  if (vips_gaussnoise(&noise, w, h, "sigma", 60.0, "mean", 128.0, nullptr) ||
      vips_cast_uchar(noise, &img, nullptr) || vips_image_write_to_file(img, p.c_str(), nullptr))
    return {};
  g_object_unref(img);
  g_object_unref(noise);
  return read_file(p);
}

}  // namespace

TEST(Preview, KindsBoxesAndDataUrls) {
  // Upper-case extensions count too. The .m4v below goes to the image route, and a name that is
  // just ".mp4" has no extension, so it is no video either.
  EXPECT_EQ(lf::media::preview_kind("/a/CLIP.MOV"), lf::media::PreviewKind::Video);
  EXPECT_EQ(lf::media::preview_kind("/a/x.ARW"), lf::media::PreviewKind::Raw);
  EXPECT_EQ(lf::media::preview_kind("/a/x.m4v"), lf::media::PreviewKind::Image);
  EXPECT_EQ(lf::media::preview_kind("/a/.mp4"), lf::media::PreviewKind::Image);
  // The longer side is brought to the box, upwards as well: 100 x 50 grows by 3 to 300 x 150.
  EXPECT_EQ(lf::media::fit_box(100, 50, 300), std::make_pair(300, 150));
  EXPECT_EQ(lf::media::fit_box(6000, 4000, 1200), std::make_pair(1200, 800));
  // Exact scaling would make the width 0.9; a side must not vanish, so 1 is expected.
  EXPECT_EQ(lf::media::fit_box(3, 1000, 300), std::make_pair(1, 300));
  // Whole groups of three, and the two kinds of padded tail.
  for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"\xFF\xD8\xFF", "/9j/"}, {"A", "QQ=="}, {"AB", "QUI="}, {"\xFF\xD8\xFF\xE0", "/9j/4A=="},
           {std::string("\0\xFF\x10\x80\x7F", 5), "AP8QgH8="}})
    EXPECT_EQ(lf::media::jpeg_data_url(bytes), "data:image/jpeg;base64," + text) << text;
  // ffmpeg never reads a path as an option or another protocol.
  EXPECT_EQ(lf::media::ffmpeg_file_arg("/x/-y.mov"), "file:/x/-y.mov");
  // A relative name is made absolute first, so the dash no longer stands at the start.
  EXPECT_EQ(lf::media::ffmpeg_file_arg("-i"), "file:" + fs::current_path().string() + "/-i");
}

TEST(Preview, ImagesScaleIntoTheirBox) {
  TempDir t;
  write_picture(t / "wide.png", 100, 50, 4);  // alpha is dropped, the picture enlarged
  write_picture(t / "grey.png", 40, 80, 1);
  write_picture(t / "deep.png", 64, 64, 3, true);  // 16 bits per sample come down to 8
  write_picture(t / "deep.tif", 90, 30, 4, true);
  // `high` selects the 1200 box instead of 300; `w` and `h` are the size expected after fitting.
  // For example, 90 x 30 in the large box grows to 1200 x 400.
  struct Case {
    std::string path;
    bool high;
    int w, h;
  } cases[] = {
      {t / "wide.png", false, 300, 150},
      {t / "wide.png", true, 1200, 600},
      {t / "grey.png", false, 150, 300},
      {t / "deep.png", false, 300, 300},
      {t / "deep.tif", true, 1200, 400},
      {fixture("camera/sony-alpha-6000.jpg"), false, 300, 200},
      {fixture("camera/sony-alpha-6000.jpg"), true, 1200, 800},
      {fixture("camera/Canon.jpg"), false, 300, 300},
  };
  for (const auto& c : cases) {
    auto p = preview(c.path, c.high);
    ASSERT_TRUE(p.ok) << c.path << ": " << p.error;
    // jpeg_size() answers an optional, so a JPEG without a readable frame header fails here as
    // well.
    EXPECT_EQ(jpeg_size(p.jpeg), std::make_pair(c.w, c.h)) << c.path << " " << c.high;
  }
}

// A smooth colour picture (red across, green down, blue against red), saved as JPEG with
// the given save options.
std::string smooth_jpeg(const std::string& path, int w, int h, const std::string& options) {
  // Pointers start as null so that the clean-up at the end can run after a failure at any step.
  VipsImage *xyz = nullptr, *x = nullptr, *y = nullptr, *r = nullptr, *g = nullptr, *b = nullptr, *rgb = nullptr,
            *out = nullptr;
  // vips_xyz gives each pixel its own coordinates, x in band 0 and y in band 1. Scaled by 255 / w,
  // the left edge gets red 0 and blue 255, and the middle 127.5 for both.
  bool ok = vips_xyz(&xyz, w, h, nullptr) == 0 && vips_extract_band(xyz, &x, 0, nullptr) == 0 &&
            vips_extract_band(xyz, &y, 1, nullptr) == 0 && vips_linear1(x, &r, 255.0 / w, 0.0, nullptr) == 0 &&
            vips_linear1(y, &g, 255.0 / h, 0.0, nullptr) == 0 && vips_linear1(x, &b, -255.0 / w, 255.0, nullptr) == 0;
  if (ok) {
    VipsImage* three[3] = {r, g, b};
    ok = vips_bandjoin(three, &rgb, 3, nullptr) == 0 && vips_cast_uchar(rgb, &out, nullptr) == 0;
  }
  if (ok) {
    // Tells the saver that the three joined bands are colour.
    out->Type = VIPS_INTERPRETATION_sRGB;
    // libvips reads save options from a bracketed suffix of the file name; the file itself is
    // written under the bare path, which is what gets read back below.
    ok = vips_image_write_to_file(out, (path + options).c_str(), nullptr) == 0;
  }
  for (auto* i : {xyz, x, y, r, g, b, rgb, out})
    if (i) g_object_unref(i);
  return ok ? read_file(path) : std::string();
}

// Mean absolute difference of two JPEGs of the same size, per sample.
double mean_difference(const std::string& a, const std::string& b) {
  // The difference is taken in a signed format, so darker and brighter samples both count after
  // vips_abs. Any failure answers 1e9, which no tolerance accepts.
  VipsImage *ia = nullptr, *ib = nullptr, *d = nullptr, *abs = nullptr;
  if (vips_jpegload_buffer(const_cast<char*>(a.data()), a.size(), &ia, nullptr) ||
      vips_jpegload_buffer(const_cast<char*>(b.data()), b.size(), &ib, nullptr) || vips_subtract(ia, ib, &d, nullptr) ||
      vips_abs(d, &abs, nullptr))
    return 1e9;
  double mean = 1e9;
  vips_avg(abs, &mean, nullptr);
  for (auto* i : {ia, ib, d, abs}) g_object_unref(i);
  return mean;
}

TEST(Preview, JpegsTakeTheDirectRouteUnlessTheGeneralDecoderMustJudge) {
  TempDir t;
  if (VIPS_INIT("test")) FAIL() << "vips init";
  // `box` is the longer side asked for, `tw` and `th` the size that must come out. 2400 x 1600 in
  // a box of 300 is exactly an eighth, 300 x 200, while 1800 x 2700 in 1200 still needs resizing
  // after the decoder's half size of 900 x 1350.
  struct Case {
    std::string name, options;
    int w, h, box, tw, th, components;
  } cases[] = {
      {"shrunk.jpg", "[Q=90,subsample-mode=on]", 2400, 1600, 300, 300, 200, 3},  // decoded at 1/8
      {"half.jpg", "[Q=90]", 1800, 2700, 1200, 800, 1200, 3},                   // at 1/2
      {"enlarged.jpg", "[Q=90]", 640, 480, 1200, 1200, 900, 3},
      {"progressive.jpg", "[Q=90,interlace]", 1600, 1200, 300, 300, 225, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = t / c.name;
    ASSERT_FALSE(smooth_jpeg(file, c.w, c.h, c.options).empty()) << vips_error_buffer();
    // Called directly, since a preview through the command would also succeed when the general
    // decoder had stepped in.
    auto direct = lf::media::direct_jpeg_preview(file, c.box, 250000000);
    ASSERT_TRUE(direct);
    EXPECT_EQ(jpeg_size(*direct), std::make_pair(c.tw, c.th));
    // The general decoder's picture of the same file: the same look.
    VipsImage *full = vips_image_new_from_file(file.c_str(), nullptr), *resized = nullptr;
    ASSERT_TRUE(full);
    // Both axes get their own factor, so the reference has exactly the expected size and can be
    // subtracted sample by sample.
    ASSERT_EQ(vips_resize(full, &resized, double(c.tw) / c.w, "vscale", double(c.th) / c.h, "kernel",
                          VIPS_KERNEL_LINEAR, nullptr), 0);
    void* buf = nullptr;
    size_t len = 0;
    ASSERT_EQ(vips_jpegsave_buffer(resized, &buf, &len, "Q", 75, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr), 0);
    const std::string reference(static_cast<char*>(buf), len);
    g_free(buf);
    g_object_unref(resized);
    g_object_unref(full);
    // Two independent decodes and resizes differ by rounding; a mean below 2 of 255 allows that
    // but catches swapped channels or a shifted picture.
    EXPECT_LT(mean_difference(*direct, reference), 2.0);
    // The same file through the command, where the 1200 box is reached with `highRes`.
    auto p = preview(file, c.box == 1200);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(jpeg_size(p.jpeg), std::make_pair(c.tw, c.th));
  }

  // Grey stays grey: one component.
  write_picture(t / "grey.jpg", 900, 600, 1);
  auto grey = lf::media::direct_jpeg_preview(t / "grey.jpg", 300, 250000000);
  ASSERT_TRUE(grey);
  EXPECT_EQ(jpeg_size(*grey), std::make_pair(300, 200));
  // After the two marker bytes come length (2), precision (1), height (2) and width (2), so the
  // component count is at offset 9.
  EXPECT_EQ(static_cast<unsigned char>((*grey)[grey->find("\xFF\xC0") + 9]), 1u);  // components in the frame header

  // Left to the general decoder: CMYK, a truncated stream, too many pixels, no file.
  {
    // Reuses shrunk.jpg from the loop above, as do the truncation and limit checks further down.
    VipsImage* rgb = vips_image_new_from_file((t / "shrunk.jpg").c_str(), nullptr);
    VipsImage* cmyk = nullptr;
    ASSERT_EQ(vips_colourspace(rgb, &cmyk, VIPS_INTERPRETATION_CMYK, nullptr), 0) << vips_error_buffer();
    ASSERT_EQ(vips_image_write_to_file(cmyk, (t / "cmyk.jpg").c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(cmyk);
    g_object_unref(rgb);
  }
  // The direct route answers nothing for CMYK, yet the command still delivers a picture of the
  // right size through the general decoder.
  EXPECT_FALSE(lf::media::direct_jpeg_preview(t / "cmyk.jpg", 300, 250000000));
  auto cmyk = preview(t / "cmyk.jpg", false);
  ASSERT_TRUE(cmyk.ok) << cmyk.error;
  EXPECT_EQ(jpeg_size(cmyk.jpeg), std::make_pair(300, 200));
  // Half the file keeps the header with the full dimensions but loses picture data, so the gap
  // shows up during decoding.
  const std::string whole = read_file(t / "shrunk.jpg");
  write_file(t / "cut.jpg", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(lf::media::direct_jpeg_preview(t / "cut.jpg", 300, 250000000));
  auto cut = preview(t / "cut.jpg", false);
  // Whether the general decoder accepts a cut file is left open; it has to answer either a picture
  // or an error text.
  EXPECT_TRUE(cut.ok || !cut.error.empty());
  // The limit is inclusive and applies to the decoded 300 x 200 = 60000 pixels, not to the 3840000
  // of the source: 59999 refuses, 60000 passes.
  EXPECT_FALSE(lf::media::direct_jpeg_preview(t / "shrunk.jpg", 300, 300 * 200 - 1));
  EXPECT_TRUE(lf::media::direct_jpeg_preview(t / "shrunk.jpg", 300, 300 * 200));
  EXPECT_FALSE(lf::media::direct_jpeg_preview(t / "gone.jpg", 300, 250000000));
}

TEST(Preview, ImageRouteErrorsAreTheDecodersTexts) {
  TempDir t;
  // Real JPEG bytes, so the failure comes from the missing extension and not from the content.
  write_file(t / "noext", read_file(fixture("camera/Canon.jpg")));
  write_file(t / "clip.m4v", "not really");
  write_file(t / "photo.png", read_file(fixture("camera/Canon.jpg")));  // the extension is trusted
  EXPECT_EQ(preview(t / "noext", false).error, "The image format could not be determined");
  EXPECT_EQ(preview(t / "clip.m4v", false).error, "The image format could not be determined");
  auto wrong = preview(t / "photo.png", false);
  EXPECT_FALSE(wrong.ok);
  // The wording for a JPEG named .png is left to the decoder; it just must not be empty.
  EXPECT_FALSE(wrong.error.empty());
  auto missing = preview(t / "gone.jpg", false);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("No such file or directory"), std::string::npos) << missing.error;
}

// Four directories offer candidates: two JPEGs by offset and length, a strip that is no JPEG, and
// an entry claiming 30000000 bytes. The small preview must pick the shorter JPEG, past the strip
// and the oversized claim.
TEST(Preview, RawUsesTheShortestEmbeddedJpegForSmallPreviews) {
  TempDir t;
  const std::string big = jpeg_of(320, 240, t.path()), small = jpeg_of(160, 120, t.path());
  TiffBuilder tiff;
  const uint32_t big_at = tiff.add_data(big), small_at = tiff.add_data(small);
  const uint32_t strip_at = tiff.add_data(std::string(300, '\x7f'));  // uncompressed strip: no JPEG
  tiff.entry_long(513, {big_at});
  tiff.entry_long(514, {uint32_t(big.size())});
  tiff.next_ifd();
  tiff.entry_long(513, {small_at});
  tiff.entry_long(514, {uint32_t(small.size())});
  tiff.next_ifd();
  // At 300 bytes this is a short candidate, so choosing by length without looking at the content
  // would take it.
  tiff.entry_long(273, {strip_at});
  tiff.entry_short(279, {300});
  tiff.next_ifd();
  tiff.entry_long(513, {0});
  tiff.entry_long(514, {30000000});  // too long: never read
  write_file(t / "IMG_0001.ARW", tiff.build());

  auto p = preview(t / "IMG_0001.ARW", false);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.jpeg, small);  // the stored bytes themselves, not re-encoded

  // High resolution skips the embedded JPEG; LibRaw and ffmpeg give nothing for this file, and
  // the byte scan finds the longest JPEG inside it.
  auto high = preview(t / "IMG_0001.ARW", true);
  ASSERT_TRUE(high.ok) << high.error;
  // The byte scan ignores runs below 8192 bytes, so this makes sure that the noisy JPEG is large
  // enough to be found at all.
  ASSERT_GE(big.size(), 8192u);
  EXPECT_EQ(high.jpeg, big);
}

TEST(Preview, GeneratedDngDecodesThroughLibRawAtHalfSize) {
  TempDir t;
  write_file(t / "tiny.dng", tiny_dng(64, 48));
  auto small = preview(t / "tiny.dng", false);
  ASSERT_TRUE(small.ok) << small.error;
  // RAW previews use boxes of 600 and 1920, not the 300 and 1200 of plain images: 32 x 24 grows by
  // 18.75 here and by 60 for high resolution.
  EXPECT_EQ(jpeg_size(small.jpeg), std::make_pair(600, 450));  // 32 x 24 half size, into the box
  auto high = preview(t / "tiny.dng", true);
  ASSERT_TRUE(high.ok) << high.error;
  EXPECT_EQ(jpeg_size(high.jpeg), std::make_pair(1920, 1440));
  // Straight through the decoder: half size, 8-bit RGB.
  auto rgb = lf::media::libraw_decode(t / "tiny.dng");
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->width, 32);
  EXPECT_EQ(rgb->height, 24);
  // 2304 bytes, so the rows are packed without padding.
  EXPECT_EQ(rgb->pixels.size(), 32u * 24u * 3u);
}

// These fixtures may or may not render. The test accepts both, but a failure must carry the one
// fixed text and a success must be a JPEG with a readable size.
TEST(Preview, StrippedCameraRawsGiveAPreviewOrCouldNotRender) {
  for (const char* name : {"CanonRaw.cr2", "CanonRaw.cr3", "Canon-R6-pruned.CR3", "DNG.dng", "IMG_1361.dng",
                           "Nikon.nef"}) {
    for (bool high : {false, true}) {
      auto p = preview(fixture(std::string("camera/") + name), high);
      EXPECT_TRUE(p.ok || p.error == "Could not render RAW file") << name << ": " << p.error;
      if (p.ok) {
        EXPECT_TRUE(jpeg_size(p.jpeg)) << name;
      }
    }
  }
  // A missing file reports the system's error and not the general RAW failure text.
  EXPECT_EQ(preview("/nonexistent/IMG_1.ARW", false).error, "No such file or directory (os error 2)");
}

TEST(Preview, VideoFramesThroughFfmpeg) {
  TempDir t;
  // Both settings give the same size for video: 640 x 360 in a box of 600 is 600 x 337.5, which
  // comes out as 338.
  for (bool high : {false, true}) {
    auto p = preview(fixture("camera/sample_640x360.mov"), high);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(jpeg_size(p.jpeg), std::make_pair(600, 338));
  }
  // Twenty frames: none has the index 45, so the first frame stands in.
  auto short_clip = preview(fixture("camera/small_video.mp4"), false);
  ASSERT_TRUE(short_clip.ok) << short_clip.error;
  // value_or turns a missing frame header into width 0, a plain test failure instead of access to
  // an empty optional.
  EXPECT_EQ(jpeg_size(short_clip.jpeg).value_or(std::make_pair(0, 0)).first, 600);
  // A file that is no video still fails with ffmpeg's own words.
  write_file(t / "not-a-clip.mp4", "plain text, no video");
  auto broken = invoke({"get_image_preview", Json({{"path", t / "not-a-clip.mp4"}, {"highRes", false}}).dump()});
  EXPECT_NE(broken.out.find("ERR FFmpeg failed: ["), std::string::npos) << broken.out;
  // A name that looks like an option or a protocol is still just a file.
  fs::copy_file(fixture("camera/sample_640x360.mov"), t / "-i concat:x.mov");
  EXPECT_TRUE(preview(t / "-i concat:x.mov", false).ok);
  // No ffmpeg anywhere: the start failure.
  auto none = preview(fixture("camera/sample_640x360.mov"), false, {{"PATH", t / "empty"}});
  // PATH names a folder that the test does not create, so starting ffmpeg itself fails, which has
  // a different text from ffmpeg running and failing.
  EXPECT_EQ(none.error, "Failed to run FFmpeg: No such file or directory (os error 2)");
}

TEST(Preview, ByteScanRules) {
  // Builds a run of exactly `len` bytes that opens with FF D8 FF and closes with FF D9. The 0x11
  // filler contains no marker, so the scan can end it nowhere else.
  auto jpeg_run = [](size_t len) {
    std::string s(len, '\x11');
    s[0] = '\xFF', s[1] = '\xD8', s[2] = '\xFF';
    s[len - 2] = '\xFF', s[len - 1] = '\xD9';
    return s;
  };
  using lf::media::largest_embedded_jpeg;
  EXPECT_FALSE(largest_embedded_jpeg("abc"));
  // The minimum length is inclusive: 8191 bytes are ignored, 8192 are found, and the bytes around
  // the run are left out.
  EXPECT_FALSE(largest_embedded_jpeg("xx" + jpeg_run(8191) + "yy"));
  EXPECT_EQ(largest_embedded_jpeg("xx" + jpeg_run(8192) + "yy"), jpeg_run(8192));
  // Equal lengths: the first stays. Longer later: it wins.
  std::string a = jpeg_run(9000), b = jpeg_run(9000);
  // One changed filler byte tells the two equally long runs apart, so the next check shows which
  // was kept.
  b[100] = '\x22';
  EXPECT_EQ(largest_embedded_jpeg(a + b), a);
  EXPECT_EQ(largest_embedded_jpeg(a + jpeg_run(9500)), jpeg_run(9500));
  // A start without an end stops the scan; what was found before stays.
  EXPECT_EQ(largest_embedded_jpeg(a + "\xFF\xD8\xFF" + std::string(20000, '\x11')), a);
  // Beyond the 24 MiB window nothing is found.
  EXPECT_FALSE(largest_embedded_jpeg(std::string(24u << 20, '\0') + jpeg_run(9000)));
}
