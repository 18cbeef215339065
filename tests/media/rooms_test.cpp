#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/rooms.hpp"
#include "media_fixtures.hpp"

using namespace lf::media;
using namespace lf::test;
using nlohmann::json;

namespace {
void mkdirs(const std::string& p) { ASSERT_EQ(::system(("mkdir -p '" + p + "'").c_str()), 0); }
}  // namespace

TEST(Rooms, ResolveFindsSuffixedFoldersAndFallsBackToPlainNames) {
  TempDir s;
  EXPECT_EQ(resolve_room_dir(s.path(), "Fizz2"), s / "Videos/fizz2");
  EXPECT_EQ(resolve_room_dir(s.path(), "Extras"), s / "Extras");
  mkdirs(s / "Extras");
  mkdirs(s / "123_Main_St_Extras");
  mkdirs(s / "123_Main_St_extras");  // letter case counts
  mkdirs(s / "12_Oak_Videos");
  write_file(s / "x_Aerials", "a file, not a folder");
  mkdirs(s / "_Aerials");
  mkdirs(s / "reference");
  mkdirs(s / "Job_sunCover");
  EXPECT_EQ(resolve_room_dir(s.path(), "Extras"), s / "123_Main_St_Extras");
  EXPECT_EQ(resolve_room_dir(s.path(), "Aerials"), s / "_Aerials");
  EXPECT_EQ(resolve_room_dir(s.path(), "Videos"), s / "12_Oak_Videos");
  EXPECT_EQ(resolve_room_dir(s.path(), "Fizz2"), s / "12_Oak_Videos/fizz2");
  EXPECT_EQ(resolve_room_dir(s.path(), "Aerial Videos"), s / "12_Oak_Videos/Aerials");
  EXPECT_EQ(resolve_room_dir(s.path(), "Sun Cover"), s / "Job_sunCover");
  EXPECT_EQ(resolve_room_dir(s.path(), "Reference"), s / "reference");
  for (const char* label : {"Main", "Unsorted", "Kitchen", "extras", "SunCover"})
    EXPECT_EQ(resolve_room_dir(s.path(), label), s.path()) << label;
  EXPECT_EQ(find_existing_folder_with_suffix(s / "missing", "_Extras"), std::nullopt);
}

TEST(Rooms, SortedShootScanReadsEachRoomFolderOnceWithItsLabel) {
  TempDir s;
  mkdirs(s / "Shoot_Extras");
  mkdirs(s / "Videos/Aerials");
  mkdirs(s / "Videos/fizz2");
  mkdirs(s / "reference");  // empty: contributes nothing
  mkdirs(s / "Other");      // no room: ignored
  copy_file(fixture("camera/Canon.jpg"), s / "main.jpg");
  copy_file(fixture("camera/Nikon.jpg"), s / "Shoot_Extras/extra.jpg");
  copy_file(fixture("camera/small_video.mp4"), s / "Videos/tour.mp4");
  copy_file(fixture("camera/small_video.mp4"), s / "Videos/Aerials/drone.mp4");
  copy_file(fixture("camera/small_video.mp4"), s / "Videos/fizz2/reel.mp4");
  copy_file(fixture("camera/Canon.jpg"), s / "Other/ignored.jpg");
  auto r = invoke_one("scan_sorted_shoot", {{"shootFolder", s.path()}});
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& it : r.value) got.emplace_back(it["room_label"], it["name"]);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Main", "main.jpg"},
                                                                   {"Extras", "extra.jpg"},
                                                                   {"Videos", "tour.mp4"},
                                                                   {"Aerial Videos", "drone.mp4"},
                                                                   {"Fizz2", "reel.mp4"}}));

  EXPECT_EQ(invoke_one("scan_sorted_shoot", {{"shootFolder", s / "gone"}}).error, "MISSING_SHOOT");
  EXPECT_EQ(invoke_one("scan_sorted_shoot", {{"shootFolder", s / "main.jpg"}}).error, "MISSING_SHOOT");
}

TEST(Rooms, UnreadableRoomFolderFailsTheScanWithTheSystemsText) {
  TempDir s;
  mkdirs(s / "Extras");
  ::chmod((s / "Extras").c_str(), 0);
  const json args = {{"shootFolder", s.path()}};
  Invoked r;
  if (::geteuid() == 0) {
    // Root reads every folder through its file-access capabilities: scan without them, so the
    // folder's mode counts as it does for a photographer's own account.
    auto run = run_program({"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                            "--bounding-set=-dac_override,-dac_read_search", LF_INVOKE_PATH, "scan_sorted_shoot",
                            args.dump()});
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
    for (const auto& line : run.lines()) {
      if (line.rfind("EVENT ", 0) == 0) continue;
      if (line.rfind("ERR ", 0) == 0) r.error = line.substr(4);
      break;
    }
  } else {
    r = invoke_one("scan_sorted_shoot", args);
  }
  ::chmod((s / "Extras").c_str(), 0755);
  EXPECT_EQ(r.error, "Permission denied (os error 13)");
}
