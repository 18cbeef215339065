#include <gtest/gtest.h>

#include <cmath>

#include "media/exif_times.hpp"
#include "media_fixtures.hpp"

using namespace lf::media;
using namespace lf::test;

namespace {

uint64_t hms(int h, int m, int s) { return static_cast<uint64_t>(h) * 3600 + m * 60 + s; }

}  // namespace

// Values as exiftool reads them from the real camera files.
TEST(ExifTimes, EveryCameraKindGivesCaptureAndExposure) {
  struct Case {
    const char* file;
    double exposure;
    uint64_t capture;
  } cases[] = {
      {"Apple.jpg", 0.05, hms(18, 18, 5)},
      {"Canon.jpg", 4, hms(6, 46, 52)},
      {"Nikon.jpg", 0.004686035614, hms(12, 57, 23)},
      {"Sony.jpg", 0.004, hms(13, 51, 33)},
      {"sony-alpha-6000.jpg", 6, hms(20, 33, 53)},
      {"starfish.jpg", 0.003139, hms(15, 21, 35)},
      {"CanonRaw.cr2", 1.0 / 15, hms(18, 59, 18)},
      {"CanonRaw.cr3", 0.0125, hms(12, 8, 56)},
      {"Canon-R6-pruned.CR3", 0.25, hms(12, 21, 21)},
      {"DNG.dng", 1.0 / 15, hms(18, 59, 18)},
      {"IMG_1361.dng", 0.0001799856012, hms(14, 24, 45)},
      {"Nikon.nef", 0.05, hms(16, 2, 35)},
  };
  for (const auto& c : cases) {
    const std::string path = fixture(std::string("camera/") + c.file);
    const ExifTimes t = read_exif_times(path);
    EXPECT_NEAR(t.exposure, c.exposure, 1e-9) << c.file;
    EXPECT_EQ(t.capture, c.capture) << c.file;
    // Our header reader and Exiv2 agree wherever Exiv2 reads the file at all.
    ExifTimes ours = read_exif_times_direct(path), lib;
    EXPECT_EQ(ours.exposure, t.exposure) << c.file;
    EXPECT_EQ(ours.capture, t.capture) << c.file;
    if (read_exif_times_exiv2(path, lib)) {
      EXPECT_EQ(lib.exposure, ours.exposure) << c.file;
      EXPECT_EQ(lib.capture, ours.capture) << c.file;
    }
  }
}

// A TIFF-based RAW with real EXIF directories, in both byte orders, named like a Sony file.
TEST(ExifTimes, TiffBasedRawInBothByteOrders) {
  TempDir dir;
  for (const char* endian : {"LSB", "MSB"}) {
    const std::string tif = dir / (std::string("base_") + endian + ".tif");
    auto r = run_program({"convert", "-size", "8x8", "xc:gray", "-endian", endian, tif});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string arw = dir / (std::string("DSC_") + endian + ".ARW");
    copy_file(tif, arw);
    set_exif({{arw, "1/320", "2024:05:01 14:03:27"}});
    const ExifTimes t = read_exif_times_direct(arw);
    EXPECT_DOUBLE_EQ(t.exposure, 1.0 / 320) << endian;
    EXPECT_EQ(t.capture, 50607u) << endian;
  }
}

// A container the header reader does not know (PNG's eXIf chunk behind a .jpg name): Exiv2 reads it.
TEST(ExifTimes, OtherContainersGoToExiv2) {
  TempDir dir;
  auto r = run_program({"convert", "-size", "8x8", "xc:gray", dir / "p.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  set_exif({{dir / "p.png", "1/125", "2024:05:01 01:02:03"}});
  copy_file(dir / "p.png", dir / "p.jpg");
  EXPECT_EQ(read_exif_times_direct(dir / "p.jpg").exposure, 0);
  const ExifTimes t = read_exif_times(dir / "p.jpg");
  EXPECT_DOUBLE_EQ(t.exposure, 1.0 / 125);
  EXPECT_EQ(t.capture, 3723u);
}

TEST(ExifTimes, MissingOrUnreadableGivesZeros) {
  TempDir dir;
  make_plain_jpeg(dir / "plain.jpg");
  write_file(dir / "junk.cr3", std::string(100, 'x'));
  write_file(dir / "cut.jpg", read_file(fixture("camera/Canon.jpg")).substr(0, 40));
  for (const char* f : {"plain.jpg", "junk.cr3", "cut.jpg", "absent.jpg"}) {
    const ExifTimes t = read_exif_times(dir / f);
    EXPECT_EQ(t.exposure, 0) << f;
    EXPECT_EQ(t.capture, 0u) << f;
  }
}

TEST(ExifTimes, CaptureTimeOfDayFromDateTimeOriginal) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"2024:05:01 14:03:27", 50607},
      {"  2024:05:01 14:03:27\n", 50607},
      {"\u00a02024:05:01 14:03:27\u3000", 50607},  // Unicode white space is trimmed too
      {"2024:05:01  14:03:27", hms(0, 14, 3)},    // two blanks shift the pieces
      {"2024:05:01 14:03", 0},                      // fewer than six pieces
      {"2024:05:01 xx:03:27", hms(0, 3, 27)},       // a piece that does not parse counts 0
      {"", 0},
      {"0000:00:00 00:00:00", 0},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(capture_from_datetime(text), want) << text;
}
