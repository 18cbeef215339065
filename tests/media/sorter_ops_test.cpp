#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/move_noreplace.hpp"
#include "media/sorter_ops.hpp"
#include "media/sorter_paths.hpp"
#include "media_fixtures.hpp"

using namespace lf::test;
using nlohmann::json;

namespace {

void mkdirs(const std::string& p) { ASSERT_EQ(::system(("mkdir -p '" + p + "'").c_str()), 0); }

bool same_bytes(const std::string& a, const std::string& b) {
  return run_program({"cmp", "-s", a, b}).status == 0;
}

json item(const std::string& type, std::vector<std::string> files, const std::string& room,
          const std::string& name = "") {
  const std::string primary = files.empty() ? "" : files[files.size() / 2];
  std::string n = name;
  if (n.empty() && !files.empty()) n = files[0].substr(files[0].find_last_of('/') + 1);
  return json{{"id", "x"},           {"primary_path", primary}, {"all_exposures", files}, {"room_label", room},
              {"timestamp", 0},      {"created", 0},            {"asset_type", type},     {"name", n}};
}

}  // namespace

TEST(FreeName, SplitAndCounter) {
  TempDir d;
  write_file(d / "IMG_0412.ARW", "a");
  write_file(d / "IMG_0412_1.ARW", "b");
  write_file(d / "README", "c");
  write_file(d / ".hidden", "d");
  write_file(d / "IMG.", "e");
  ASSERT_EQ(::symlink("nowhere", (d / "link.jpg").c_str()), 0);
  EXPECT_EQ(lf::unique_dest_path(d.path(), "IMG_0412.ARW"), d / "IMG_0412_2.ARW");
  EXPECT_EQ(lf::unique_dest_path(d.path(), "free.jpg"), d / "free.jpg");
  EXPECT_EQ(lf::unique_dest_path(d.path(), "README"), d / "README_1");
  EXPECT_EQ(lf::unique_dest_path(d.path(), ".hidden"), d / ".hidden_1");
  EXPECT_EQ(lf::unique_dest_path(d.path(), "IMG."), d / "IMG_1.");
  // A broken link is an entry too: a move onto it would replace it.
  EXPECT_EQ(lf::unique_dest_path(d.path(), "link.jpg"), d / "link_1.jpg");
}

TEST(Commit, IntoAShootHoldingTheSameNameKeepsBoth) {
  TempDir media, shoot;
  copy_file(fixture("camera/Canon.jpg"), media / "IMG_1.jpg");
  copy_file(fixture("camera/Nikon.jpg"), shoot / "IMG_1.jpg");
  copy_file(fixture("camera/small_video.mp4"), media / "clip.mp4");
  mkdirs(shoot / "123_Main_St_Extras");
  json stacks = json::array({item("Bracket", {media / "IMG_1.jpg"}, "Main"),
                             item("Video", {media / "clip.mp4"}, "Fizz2", "3_clip.mp4")});
  auto r = invoke_one("commit_sorted_stacks", {{"stacks", stacks}, {"outputFolder", shoot.path()}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, nullptr);
  EXPECT_TRUE(same_bytes(shoot / "IMG_1.jpg", fixture("camera/Nikon.jpg")));
  EXPECT_TRUE(same_bytes(shoot / "IMG_1_1.jpg", fixture("camera/Canon.jpg")));
  EXPECT_TRUE(same_bytes(shoot / "Videos/fizz2/3_clip.mp4", fixture("camera/small_video.mp4")));
  EXPECT_FALSE(exists(media / "IMG_1.jpg"));
  EXPECT_FALSE(exists(shoot / "Extras"));  // a room with no item gets no folder

  // An item read back from the very room folder it is committed to stays as it is.
  auto again = invoke_one("commit_sorted_stacks", {{"stacks", json::array({item("Bracket", {shoot / "IMG_1.jpg"}, "Main")})},
                                                   {"outputFolder", shoot.path()}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_TRUE(same_bytes(shoot / "IMG_1.jpg", fixture("camera/Nikon.jpg")));
  EXPECT_FALSE(exists(shoot / "IMG_1_2.jpg"));
}

TEST(Commit, RepeatedFilesUnknownRoomsAndAMissingSource) {
  TempDir media, base;
  const std::string shoot = base / "12-5-24/Shoot_1";  // created with its parents
  copy_file(fixture("camera/small_video.mp4"), media / "clip.mp4");
  copy_file(fixture("camera/Canon.jpg"), media / "a.jpg");
  copy_file(fixture("camera/Canon.jpg"), media / "c.jpg");
  json stacks = json::array({
      item("Video", {media / "clip.mp4"}, "Videos"),
      item("Video", {media / "clip.mp4"}, "Fizz1"),   // a reel copy: copied from the first room
      item("Video", {media / "clip.mp4"}, "Videos"),  // same destination again: nothing
      item("Bracket", {media / "a.jpg"}, "Kitchen"),  // no room: the shoot folder itself
      item("Bracket", {media / "gone.jpg", media / "c.jpg"}, "Main"),
  });
  // A file gone from the Media Source is named, and nothing moves.
  auto r = invoke_one("commit_sorted_stacks", {{"stacks", stacks}, {"outputFolder", shoot}});
  EXPECT_EQ(r.error, "gone.jpg is no longer in the Media Source");
  EXPECT_TRUE(exists(media / "clip.mp4"));
  EXPECT_FALSE(exists(shoot));
  stacks.push_back(item("Bracket", {media / "gone2.jpg"}, "Main"));
  r = invoke_one("commit_sorted_stacks", {{"stacks", stacks}, {"outputFolder", shoot}});
  EXPECT_EQ(r.error, "gone.jpg and 1 more file are no longer in the Media Source");

  stacks.erase(stacks.size() - 1);
  stacks[4] = item("Bracket", {media / "c.jpg"}, "Main");
  r = invoke_one("commit_sorted_stacks", {{"stacks", stacks}, {"outputFolder", shoot}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(same_bytes(shoot + "/Videos/clip.mp4", fixture("camera/small_video.mp4")));
  EXPECT_TRUE(same_bytes(shoot + "/Videos/fizz1/clip.mp4", fixture("camera/small_video.mp4")));
  EXPECT_FALSE(exists(shoot + "/Videos/clip_1.mp4"));
  EXPECT_FALSE(exists(media / "clip.mp4"));
  EXPECT_TRUE(exists(shoot + "/a.jpg"));
  EXPECT_TRUE(exists(shoot + "/c.jpg"));
}

TEST(Commit, AFailureSaysWhatWasPlacedAndTheReelCopyIsMadeFromTheClipsNewPlace) {
  TempDir media, shoot;
  copy_file(fixture("camera/small_video.mp4"), media / "clip.mp4");
  auto asset = [](std::string id, std::vector<std::string> files, std::string room, lf::media::AssetType type) {
    lf::media::AssetItem a;
    a.id = std::move(id);
    a.primary_path = files.at(0);
    a.all_exposures = std::move(files);
    a.room_label = std::move(room);
    a.asset_type = type;
    a.name = "clip.mp4";
    return a;
  };
  using lf::media::AssetType;
  // the clip moves, the photo's room that cannot be made (a file holds its name) stops the
  // commit before the clip's reel copy is made
  copy_file(fixture("camera/Canon.jpg"), media / "p.jpg");
  write_file(shoot / "Aerials", "not a folder");
  const auto done = lf::media::commit_sorted_stacks(
      {asset("v", {media / "clip.mp4"}, "Videos", AssetType::Video), asset("p", {media / "p.jpg"}, "Aerials", AssetType::Bracket),
       asset("v-copy", {media / "clip.mp4"}, "Fizz1", AssetType::Video)},
      shoot.path(), {false, false, true});
  ASSERT_FALSE(done.status);
  EXPECT_TRUE(exists(media / "p.jpg"));
  ASSERT_EQ(done.placed.size(), 1u);
  EXPECT_EQ((std::vector<std::string>{done.placed[0].id, done.placed[0].from, done.placed[0].to}),
            (std::vector<std::string>{"v", media / "clip.mp4", shoot / "Videos/clip.mp4"}));
  EXPECT_TRUE(done.placed[0].moved);
  EXPECT_FALSE(exists(shoot / "Videos/fizz1"));

  // Sort again with the copy at the clip's new place: copied, never moved out of its room
  json copy = item("Video", {shoot / "Videos/clip.mp4"}, "Fizz1", "clip.mp4");
  copy["copy_of"] = "v";
  auto again = invoke_one("commit_sorted_stacks", {{"stacks", json::array({copy})}, {"outputFolder", shoot.path()}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value, nullptr);
  EXPECT_TRUE(same_bytes(shoot / "Videos/clip.mp4", fixture("camera/small_video.mp4")));
  EXPECT_TRUE(same_bytes(shoot / "Videos/fizz1/clip.mp4", fixture("camera/small_video.mp4")));
  EXPECT_FALSE(exists(shoot / "Videos/fizz1/clip_1.mp4"));

  // a reel copy before its original in the list is copied from where the clip still is
  copy_file(fixture("camera/small_video.mp4"), media / "b.mp4");
  json first = item("Video", {media / "b.mp4"}, "Fizz2", "b.mp4");
  first["copy_of"] = "w";
  auto both = invoke_one("commit_sorted_stacks",
                         {{"stacks", json::array({first, item("Video", {media / "b.mp4"}, "Videos", "b.mp4")})}, {"outputFolder", shoot.path()}});
  ASSERT_TRUE(both.ok) << both.error;
  EXPECT_TRUE(same_bytes(shoot / "Videos/fizz2/b.mp4", fixture("camera/small_video.mp4")));
  EXPECT_TRUE(same_bytes(shoot / "Videos/b.mp4", fixture("camera/small_video.mp4")));
  EXPECT_FALSE(exists(media / "b.mp4"));
}

TEST(Commit, AcrossVolumesMovesTheBytesIntactAndKeepsTheTimes) {
  if (!exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  char tmpl[] = "/dev/shm/lf-media-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string src = std::string(tmpl) + "/big.jpg";
  copy_file(fixture("camera/sony-alpha-6000.jpg"), src);
  set_mtime(src, 1'600'000'000, 123'000'000);
  const std::string work = std::string(LF_BINARY_DIR) + "/media-xvol-test";
  ::system(("rm -rf '" + work + "'").c_str());
  auto r = invoke_one("commit_sorted_stacks",
                      {{"stacks", json::array({item("Bracket", {src}, "Extras")})}, {"outputFolder", work}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(same_bytes(work + "/Extras/big.jpg", fixture("camera/sony-alpha-6000.jpg")));
  EXPECT_FALSE(exists(src));
  struct stat st{};
  ASSERT_EQ(::stat((work + "/Extras/big.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);

  // A folder item cannot be copied across volumes: it stays at its source.
  mkdirs(std::string(tmpl) + "/edits");
  auto f = invoke_one("commit_sorted_stacks", {{"stacks", json::array({item("Folder", {std::string(tmpl) + "/edits"}, "Main")})},
                                               {"outputFolder", work}});
  EXPECT_EQ(f.error, "Copy failed: Is a directory (os error 21)");
  EXPECT_TRUE(exists(std::string(tmpl) + "/edits"));
  EXPECT_FALSE(exists(work + "/edits"));
  ::system(("rm -rf '" + work + "' '" + tmpl + "'").c_str());
}

TEST(MoveSorted, FreeNameAlreadyThereMissingFilesAndMissingShoot) {
  TempDir shoot;
  mkdirs(shoot / "Job_Extras");
  copy_file(fixture("camera/Canon.jpg"), shoot / "IMG_0412.ARW");
  copy_file(fixture("camera/Nikon.jpg"), shoot / "Job_Extras/IMG_0412.ARW");
  copy_file(fixture("camera/Sony.jpg"), shoot / "b.jpg");
  const json files = {shoot / "IMG_0412.ARW", shoot / "deleted.jpg", shoot / "b.jpg"};
  auto r = invoke_one("move_sorted_asset", {{"shootFolder", shoot.path()}, {"files", files}, {"targetRoom", "Extras"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json({shoot / "Job_Extras/IMG_0412_1.ARW", shoot / "Job_Extras/b.jpg"}));
  EXPECT_TRUE(same_bytes(shoot / "Job_Extras/IMG_0412.ARW", fixture("camera/Nikon.jpg")));
  EXPECT_TRUE(same_bytes(shoot / "Job_Extras/IMG_0412_1.ARW", fixture("camera/Canon.jpg")));

  // Already in the room: unchanged, nothing moves (a doubled separator does not count).
  auto same = invoke_one("move_sorted_asset", {{"shootFolder", shoot.path()},
                                               {"files", {shoot.path() + "//Job_Extras/b.jpg"}},
                                               {"targetRoom", "Extras"}});
  ASSERT_TRUE(same.ok) << same.error;
  EXPECT_EQ(same.value, json({shoot.path() + "//Job_Extras/b.jpg"}));

  // A missing room folder is created, both levels.
  auto aerial = invoke_one("move_sorted_asset", {{"shootFolder", shoot.path()},
                                                 {"files", {shoot / "Job_Extras/b.jpg"}},
                                                 {"targetRoom", "Aerial Videos"}});
  ASSERT_TRUE(aerial.ok) << aerial.error;
  EXPECT_EQ(aerial.value, json({shoot / "Videos/Aerials/b.jpg"}));

  auto missing = invoke_one("move_sorted_asset", {{"shootFolder", shoot / "renamed"},
                                                  {"files", {shoot / "Videos/Aerials/b.jpg"}},
                                                  {"targetRoom", "Main"}});
  EXPECT_EQ(missing.error, "MISSING_SHOOT");
  EXPECT_TRUE(exists(shoot / "Videos/Aerials/b.jpg"));
}

TEST(Unsort, MovesBackWithFreeNamesAndNeverCreatesTheFolder) {
  TempDir shoot, unsorted;
  copy_file(fixture("camera/Canon.jpg"), shoot / "a.jpg");
  copy_file(fixture("camera/Nikon.jpg"), unsorted / "a.jpg");
  copy_file(fixture("camera/Sony.jpg"), unsorted / "c.jpg");
  auto r = invoke_one("unsort_asset", {{"files", {shoot / "a.jpg", unsorted / "c.jpg"}}, {"targetDir", unsorted.path()}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json({unsorted / "a_1.jpg", unsorted / "c_1.jpg"}));
  EXPECT_TRUE(same_bytes(unsorted / "a.jpg", fixture("camera/Nikon.jpg")));
  auto gone = invoke_one("unsort_asset", {{"files", {unsorted / "a.jpg"}}, {"targetDir", unsorted / "deleted"}});
  EXPECT_EQ(gone.error, "That Unsorted folder no longer exists.");
  EXPECT_FALSE(exists(unsorted / "deleted"));
}

TEST(Rename, NamesExtensionsCountsAndClashes) {
  TempDir d;
  auto rename = [&](const json& stack, const json& names) {
    return invoke_one("rename_asset", {{"stack", stack}, {"newNames", names}});
  };
  struct Case {
    const char* given;
    const char* want;
  } singles[] = {{"Kitchen", "Kitchen.ARW"}, {"Kitchen.jpg", "Kitchen.jpg"}, {"notes/Kitchen", "Kitchen.ARW"}};
  for (const auto& c : singles) {
    copy_file(fixture("camera/Canon.jpg"), d / "IMG_0412.ARW");
    auto r = rename(item("Bracket", {d / "IMG_0412.ARW"}, "Main"), {c.given});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(same_bytes(d / c.want, fixture("camera/Canon.jpg"))) << c.given;
    ::unlink((d / c.want).c_str());
  }

  for (const char* n : {"1.jpg", "2.jpg", "3.jpg"}) copy_file(fixture("camera/Canon.jpg"), d / n);
  const json stack = item("Bracket", {d / "1.jpg", d / "2.jpg", d / "3.jpg"}, "Main");
  EXPECT_EQ(rename(stack, {"a", "b"}).error, "Number of new names does not match number of exposures.");
  EXPECT_TRUE(exists(d / "1.jpg"));

  // Onto a name another file holds: refused, nothing replaced; its own name is no clash.
  auto clash = rename(stack, {"1", "3", "x"});
  EXPECT_EQ(clash.error, "File exists (os error 17)");
  EXPECT_TRUE(exists(d / "1.jpg"));
  EXPECT_TRUE(exists(d / "2.jpg"));
  EXPECT_TRUE(exists(d / "3.jpg"));

  // Its own name is no clash.
  ASSERT_TRUE(rename(stack, {"1", "2", "3.jpg"}).ok);
  EXPECT_TRUE(exists(d / "1.jpg"));

  // A second rename that fails leaves the first done.
  ::unlink((d / "2.jpg").c_str());
  auto half = rename(stack, {"one", "two", "three"});
  EXPECT_EQ(half.error, "No such file or directory (os error 2)");
  EXPECT_TRUE(exists(d / "one.jpg"));
  EXPECT_TRUE(exists(d / "3.jpg"));

  copy_file(fixture("camera/small_video.mp4"), d / "tour.mp4");
  EXPECT_EQ(rename(item("Video", {d / "tour.mp4"}, "Main"), json::array()).error, "No new name provided");
  ASSERT_TRUE(rename(item("Video", {d / "tour.mp4"}, "Main"), {"Walk", "ignored"}).ok);
  EXPECT_TRUE(exists(d / "Walk.mp4"));
  mkdirs(d / "Edits.old");
  ASSERT_TRUE(rename(item("Folder", {d / "Edits.old"}, "Main"), {"Kitchen"}).ok);
  EXPECT_TRUE(exists(d / "Kitchen.old"));
  EXPECT_EQ(rename(item("Video", {"/"}, "Main"), {"x"}).error, "No parent directory");
}

TEST(Delete, OneExposureFailsTheOthersGoAndTheFailureIsNamed) {
  TempDir d;
  for (const char* n : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}) copy_file(fixture("camera/Canon.jpg"), d / n);
  // A picked subset is exactly what goes.
  auto two = invoke_one("delete_asset", {{"stack", item("Bracket", {d / "2.jpg", d / "4.jpg"}, "Main")}});
  ASSERT_TRUE(two.ok) << two.error;
  EXPECT_FALSE(exists(d / "2.jpg"));
  EXPECT_FALSE(exists(d / "4.jpg"));
  EXPECT_TRUE(exists(d / "1.jpg"));

  // A file no one can remove, even root: procfs entries are regular files that cannot be unlinked.
  const std::string stuck = "/proc/self/status";
  auto r = invoke_one("delete_asset", {{"stack", item("Bracket", {d / "1.jpg", stuck, d / "3.jpg", stuck}, "Main")}});
  EXPECT_FALSE(exists(d / "1.jpg"));
  EXPECT_FALSE(exists(d / "3.jpg"));
  const std::string one = "Failed to delete '" + stuck + "': ";
  ASSERT_EQ(r.error.rfind(one, 0), 0u) << r.error;
  const auto bar = r.error.find(" | ");
  ASSERT_NE(bar, std::string::npos) << r.error;
  EXPECT_EQ(r.error.substr(bar + 3), r.error.substr(0, bar));
  EXPECT_NE(r.error.find("(os error "), std::string::npos);
}

TEST(Delete, FoldersLinksAndGoneItems) {
  TempDir d, outside;
  mkdirs(d / "Edits/inner");
  write_file(d / "Edits/inner/x.jpg", "x");
  write_file(outside / "keep.jpg", "k");
  ASSERT_EQ(::symlink(outside.path().c_str(), (d / "Edits/link").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (d / "Linked").c_str()), 0);
  EXPECT_TRUE(invoke_one("delete_asset", {{"stack", item("Folder", {d / "Edits"}, "Main")}}).ok);
  EXPECT_FALSE(exists(d / "Edits"));
  EXPECT_TRUE(exists(outside / "keep.jpg"));  // links inside are not followed
  EXPECT_TRUE(invoke_one("delete_asset", {{"stack", item("Folder", {d / "Linked"}, "Main")}}).ok);
  EXPECT_FALSE(exists(d / "Linked"));
  EXPECT_TRUE(exists(outside / "keep.jpg"));  // a link to a folder goes as a link
  EXPECT_TRUE(invoke_one("delete_asset", {{"stack", item("Folder", {d / "Edits"}, "Main")}}).ok);  // already gone
  json none = item("Video", {}, "Main", "clip.mp4");
  none["primary_path"] = d / "clip.mp4";
  write_file(d / "clip.mp4", "v");
  EXPECT_TRUE(invoke_one("delete_asset", {{"stack", none}}).ok);
  EXPECT_FALSE(exists(d / "clip.mp4"));
}

TEST(SorterPaths, ComponentsParentsAndNames) {
  using namespace lf::media;
  EXPECT_TRUE(same_path("/a//b/", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("/a/b", "a/b"));
  EXPECT_EQ(last_component("/a/b.jpg"), "b.jpg");
  EXPECT_EQ(last_component("/a/b/"), "b");
  EXPECT_EQ(last_component("/"), std::nullopt);
  EXPECT_EQ(last_component(""), std::nullopt);
  EXPECT_EQ(last_component("/a/.."), std::nullopt);
  EXPECT_EQ(parent_path("/a/b.jpg"), "/a");
  EXPECT_EQ(parent_path("/b.jpg"), "/");
  EXPECT_EQ(parent_path("b.jpg"), "");
  EXPECT_EQ(parent_path("/"), std::nullopt);
  EXPECT_EQ(parent_path(""), std::nullopt);
  EXPECT_EQ(split_name(".hidden").ext, std::nullopt);
  EXPECT_EQ(split_name("IMG.").stem, "IMG");
  EXPECT_EQ(split_name("IMG.").ext, "");
  EXPECT_EQ(split_name("a.b.c").stem, "a.b");
}
