/*
 * Runs the trim_video command as a caller would and compares the whole answer with the expected
 * JSON path or error line. The trimming tests work on a copy of a fixture clip in a temporary
 * folder, so names and leftovers can be checked exactly. ffprobe then reads back the length and
 * codec of what was written, while number formatting is tested directly on plain_number.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "common/json_util.hpp"
#include "media/trim.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;
using lf::Json;

namespace {

std::string trim(const std::string& input, double start, double end, const std::map<std::string, std::string>& env = {}) {
  auto r = invoke({"trim_video", Json({{"inputPath", input}, {"startTime", start}, {"endTime", end}}).dump()}, env);
  // The answer is the whole output: ffmpeg's error text may span lines.
  std::string out = r.out;
  // Only one newline is dropped, so an extra blank line in the answer would still fail the
  // comparison.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

double duration_of(const std::string& path) {
  auto r = run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  // The -1 lies far outside the tolerance the callers use, so an unreadable file fails their
  // length check.
  return r.status == 0 ? std::stod(r.out) : -1;
}

}  // namespace

TEST(Trim, NumbersAreWrittenShortestWithoutExponent) {
  using lf::media::plain_number;
  EXPECT_EQ(plain_number(3.0), "3");
  EXPECT_EQ(plain_number(12.5), "12.5");
  EXPECT_EQ(plain_number(0.1), "0.1");
  // The difference is not exactly 2.2 in binary floating point, and it takes all 17 digits to read
  // the same double back.
  EXPECT_EQ(plain_number(3.3 - 1.1), "2.1999999999999997");
  EXPECT_EQ(plain_number(-1.5), "-1.5");
  EXPECT_EQ(plain_number(1e21), "1000000000000000000000");
  EXPECT_EQ(plain_number(0), "0");
}

TEST(Trim, StreamCopiesTheStretchUnderTheNextFreeName) {
  TempDir t;
  const std::string clip = t / "clip.mov";
  fs::copy_file(fixture("camera/sample_640x360.mov"), clip);
  const std::string original = read_file(clip);

  EXPECT_EQ(trim(clip, 2.5, 7), Json(t / "clip_trimmed.mov").dump());
  const double d = duration_of(t / "clip_trimmed.mov");
  // A stream copy cuts between existing packets, so 7 - 2.5 = 4.5 seconds is met only roughly.
  EXPECT_NEAR(d, 4.5, 0.6);
  // Stream copy: the codec is the input's, untouched.
  auto codec = run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name",
                            "-of", "csv=p=0", t / "clip_trimmed.mov"});
  auto in_codec = run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name", "-of", "csv=p=0", clip});
  EXPECT_EQ(codec.out, in_codec.out);

  EXPECT_EQ(trim(clip, 0, 5), Json(t / "clip_trimmed_2.mov").dump());
  EXPECT_NEAR(duration_of(t / "clip_trimmed_2.mov"), 5, 0.6);
  fs::create_directory(t / "clip_trimmed_3.mov");  // a folder takes the name too
  EXPECT_EQ(trim(clip, 1, 2), Json(t / "clip_trimmed_4.mov").dump());
  EXPECT_EQ(read_file(clip), original);

  // The stem keeps every dot but the last; a trimmed clip trims to "_trimmed_trimmed".
  fs::copy_file(clip, t / "clip.final.mov");
  EXPECT_EQ(trim(t / "clip.final.mov", 0, 1), Json(t / "clip.final_trimmed.mov").dump());
  EXPECT_EQ(trim(t / "clip_trimmed.mov", 0, 1), Json(t / "clip_trimmed_trimmed.mov").dump());
}

TEST(Trim, FailuresLeaveNothingBehind) {
  TempDir t;
  const std::string clip = t / "clip.mp4";
  fs::copy_file(fixture("camera/sample_640x360.mov"), clip);
  for (auto [s, e] : {std::pair{10.0, 10.0}, std::pair{7.0, 3.0}})
    EXPECT_EQ(trim(clip, s, e), "ERR Invalid trim duration. End time must be after start time.");

  auto missing = trim(t / "gone.mp4", 0, 1);
  EXPECT_EQ(missing.rfind("ERR FFmpeg error: ", 0), 0u) << missing;
  EXPECT_GT(missing.size(), std::string("ERR FFmpeg error: ").size());

  // With PATH pointing at a folder that does not exist, the program cannot be started at all,
  // which is a different error from ffmpeg failing.
  EXPECT_EQ(trim(clip, 0, 1, {{"PATH", t / "empty"}}),
            "ERR Failed to execute FFmpeg: No such file or directory (os error 2)");

  // Neither the refused ranges nor the failed runs may leave an output, so the source clip must be
  // the sole entry.
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(t.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"clip.mp4"});
}
