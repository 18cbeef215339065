/*
 * Drives the making of shoot folders, by direct calls into lf::media and through the
 * generate_folders command, and compares the answers and the tree on disk with fixed expectations.
 * A shoot's name decides what its subfolders are called, while markers in the requested path and
 * the flags together decide which of them appear. Markers are stripped before anything is made, so
 * the expected paths are the stripped ones. Tests that touch the disk each use their own TempDir,
 * and listing the tree catches extra folders as well as absent ones.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "media/folder_generator.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;

namespace {

// Sorted because directory iteration has no fixed order; the root itself is not in the list.
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// The number and time in front and the client at the end are cut off, and what lies between is
// joined to the suffix. A closing SDRush, in either case, goes before the client does:
// 1_10am_123_SDRush loses SDRush, then 123 as the client, and is left with the plain suffix.
TEST(FolderGenerator, SubfolderNamesFromShootNames) {
  struct Case {
    const char* name;
    const char* suffix;
    const char* want;
  } cases[] = {
      {"2_10am_4512_NCentral_204_JohnSmith", "Extras", "4512_NCentral_204_Extras"},
      {"2_10am_4512_NCentral_204_JohnSmith_SDRush", "Extras", "4512_NCentral_204_Extras"},
      {"10_1030am_55_Elm_Jones_sdrush", "Aerials", "55_Elm_Aerials"},
      {"1_10am_123_Smith", "Extras", "123_Extras"},
      {"1_10am_Smith", "Extras", "Extras"},
      {"1_10am_123_SDRush", "Extras", "Extras"},
      {"1_10am__Smith", "Extras", "Extras"},
      {"Shoot_10am_123_Main_Smith", "Extras", "Extras"},
      {"3_9am", "Videos", "Videos"},
      {"_10am_55_Elm_Jones", "Extras", "55_Elm_Extras"},           // an empty number passes
      {"2_10am_55_Elm_Jones_SDRush2", "Extras", "55_Elm_Jones_Extras"},  // SDRush2 is the client
  };
  for (const auto& c : cases) EXPECT_EQ(lf::media::derive_subfolder_name(c.name, c.suffix), c.want) << c.name;
}

TEST(FolderGenerator, CommandCreatesTheExampleTreeWithMarkersStripped) {
  TempDir t;
  const std::string dir = t / "4-7-25/2_10am_4512_NCentral_204_JohnSmith";
  // The path goes into the JSON unescaped, so the temporary directory's path must hold no quote or
  // backslash.
  const std::string args = R"({"outputDir":")" + dir +
                           R"(__AERIAL__VIDEO","includeExtras":true,"autoCreateAerials":true,"autoCreateVideos":false})";
  for (int round = 0; round < 2; ++round) {  // a repeat answers the same and changes nothing
    auto r = invoke({"generate_folders", args});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.lines().back(), "\"" + dir + "\"");
    EXPECT_EQ(tree(t.path()), (std::vector<std::string>{
                                  "4-7-25",
                                  "4-7-25/2_10am_4512_NCentral_204_JohnSmith",
                                  "4-7-25/2_10am_4512_NCentral_204_JohnSmith/4512_NCentral_204_Aerials",
                                  "4-7-25/2_10am_4512_NCentral_204_JohnSmith/4512_NCentral_204_Extras",
                              }));
  }
}

TEST(FolderGenerator, MarkersAndFlagsDecideTheSubfolders) {
  TempDir t;
  // Flags without markers: only Extras. A marker without its flag: removed, no folder.
  // A marker in a parent's name is removed there too; a name not starting with a number
  // gets the plain sub-folder names.
  auto run = [&](const std::string& out, bool extras, bool aerials, bool videos) {
    return lf::media::generate_folders(out, extras, aerials, videos);
  };
  auto a = run(t / "a/1_9am_7_Oak_Lee", true, true, true);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(tree(t / "a"), (std::vector<std::string>{"1_9am_7_Oak_Lee", "1_9am_7_Oak_Lee/7_Oak_Extras"}));

  // Both markers are present but only the videos flag is set, so Videos is made and Aerials is
  // not.
  auto b = run(t / "b/1_9am_7_Oak_Lee__AERIAL__VIDEO", false, false, true);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, t / "b/1_9am_7_Oak_Lee");
  EXPECT_EQ(tree(t / "b"), (std::vector<std::string>{"1_9am_7_Oak_Lee", "1_9am_7_Oak_Lee/7_Oak_Videos"}));

  auto c = run(t / "c__VIDEO/Shoot_Main__AERIAL", true, true, true);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, t / "c/Shoot_Main");
  EXPECT_EQ(tree(t / "c"), (std::vector<std::string>{"Shoot_Main", "Shoot_Main/Aerials", "Shoot_Main/Extras",
                                                     "Shoot_Main/Videos"}));
}

TEST(FolderGenerator, FailureToCreateTheShootFolderIsReported) {
  TempDir t;
  // A regular file where a parent folder should be makes creation fail with ENOTDIR, whatever
  // rights the test runs with.
  write_file(t / "file", "x");
  auto r = invoke({"generate_folders", R"({"outputDir":")" + t / "file/1_9am_7_Oak_Lee" +
                                           R"(","includeExtras":true,"autoCreateAerials":true,"autoCreateVideos":true})"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines().back(), "ERR Failed to create folder: Not a directory (os error 20)");
}

TEST(FolderGenerator, NamesThatOnlyTheirMarkersKeptAreRefused) {
  TempDir t;
  fs::create_directory(t / "out");
  struct Case {
    // The component that strips down to nothing, one dot or two dots: __VIDEO.__AERIAL becomes a
    // single dot, ..__VIDEO becomes the parent folder.
    std::string rel, bad;
  } cases[] = {
      {"out/.__AERIAL./x", ".__AERIAL."},  // would be out/../x
      {"out/..__VIDEO", "..__VIDEO"},
      {"out/__VIDEO.__AERIAL", "__VIDEO.__AERIAL"},
      {"out/__AERIAL__VIDEO", "__AERIAL__VIDEO"},
      {"out/__AERIAL/x", "__AERIAL"},
  };
  for (const auto& c : cases) {
    auto r = lf::media::generate_folders(t / c.rel, true, true, true);
    ASSERT_FALSE(r) << c.rel;
    EXPECT_EQ(r.error(), "Failed to create folder: the name \"" + c.bad +
                             "\" leaves no folder name once its markers are removed");
  }
  EXPECT_EQ(tree(t.path()), std::vector<std::string>{"out"});  // nothing was made, in or beside it
  // A dot left at the end of a real name is no reason to refuse it.
  auto fine = lf::media::generate_folders(t / "out/1_9am_7_Oak_Lee.__VIDEO", false, false, false);
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(*fine, t / "out/1_9am_7_Oak_Lee.");
}
