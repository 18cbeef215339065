#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "storage/trash_move.hpp"
#include "storage/trash_record.hpp"
#include "storage_fixtures.hpp"

using namespace lf::storage;
using lf::test::ShmDir;
using lf::test::TempDir;
namespace fs = std::filesystem;

namespace {

Clock fixed(uint64_t t) {
  return [t] { return t; };
}

struct Folders {
  TempDir root;
  std::string src = root / "Shoots";
  std::string trash = root / "Trash";
  Folders() {
    fs::create_directories(src);
    fs::create_directories(trash);
  }
};

TrashMoveResult empty_into(const std::string& src, const std::string& trash, uint64_t now = 1800000000) {
  auto r = move_contents_to_trash(src, trash, false, 0, std::nullopt, fixed(now));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : TrashMoveResult{};
}

}  // namespace

TEST(TrashMove, FreeNamesFollowTheNumberingRule) {
  TempDir t;
  for (const char* n : {"IMG.jpg", "IMG (2).jpg", ".DS_Store", "7-14-25", "a.tar.gz", "name.", "dangling"})
    lf::test::write_file(t / n, "");
  fs::remove(t / "dangling");
  fs::create_symlink("/nonexistent", t / "dangling");
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {{"free.jpg", "free.jpg"},       {"IMG.jpg", "IMG (3).jpg"},   {".DS_Store", ".DS_Store (2)"},
                        {"7-14-25", "7-14-25 (2)"},     {"a.tar.gz", "a.tar (2).gz"}, {"name.", "name (2)."},
                        {"dangling", "dangling (2)"}};
  for (const auto& c : cases) EXPECT_EQ(unique_destination(t.path(), c.name, 42), t / c.expected) << c.name;

  lf::test::write_file(t / "x", "");
  for (int i = 2; i <= 9999; ++i) lf::test::write_file(t / ("x (" + std::to_string(i) + ")"), "");
  EXPECT_EQ(unique_destination(t.path(), "x", 1234), t / "x (1234)");
}

TEST(TrashMove, EmptyingMovesEveryEntryUnderAFreeNameAndRecordsIt) {
  Folders f;
  lf::test::write_file(f.src + "/a.jpg", "12345");
  lf::test::write_file(f.src + "/.DS_Store", "ds");
  lf::test::write_file(f.src + "/7-14-25/Main/x.jpg", "1234567890");
  lf::test::write_file(f.src + "/7-14-25/" + kRecordName, "skipped in sizes");
  lf::test::write_file(f.root / "big", std::string(100000, 'b'));
  fs::create_symlink(f.root / "big", f.src + "/link");
  lf::test::write_file(f.trash + "/a.jpg", "old");
  lf::test::write_file(f.trash + "/a (2).jpg", "old2");
  lf::test::write_file(f.trash + "/.DS_Store", "old ds");

  const auto r = empty_into(f.src, f.trash, 1800000000);
  std::set<std::string> moved(r.moved.begin(), r.moved.end());
  EXPECT_EQ(moved, (std::set<std::string>{"a (3).jpg", ".DS_Store (2)", "7-14-25", "link"}));
  EXPECT_EQ(r.moved_count, 4u);
  EXPECT_EQ(r.moved_bytes, 5u + 2u + 10u);  // the link counts 0, the record file nothing
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(r.kept, 0u);
  EXPECT_TRUE(fs::is_empty(f.src));
  EXPECT_EQ(lf::test::read_file(f.trash + "/a (3).jpg"), "12345");
  EXPECT_EQ(lf::test::read_file(f.trash + "/a.jpg"), "old");
  EXPECT_TRUE(fs::is_symlink(f.trash + "/link"));
  EXPECT_EQ(fs::file_size(f.root / "big"), 100000u);

  // The items that were there unrecorded are recorded with the same time.
  const auto rec = read_manifest(f.trash).entries;
  EXPECT_EQ(rec, (std::map<std::string, uint64_t>{{"a (3).jpg", 1800000000},
                                                  {".DS_Store (2)", 1800000000},
                                                  {"7-14-25", 1800000000},
                                                  {"link", 1800000000},
                                                  {"a.jpg", 1800000000},
                                                  {"a (2).jpg", 1800000000},
                                                  {".DS_Store", 1800000000}}));
}

TEST(TrashMove, AnItemNamedLikeTheRecordNeverLandsOnTheRecordsName) {
  Folders f;
  lf::test::write_file(f.src + "/" + kRecordName, "an old Trash's record, kept by the user");
  lf::test::write_file(f.src + "/" + kRecordTmpName, "its companion");
  const auto r = empty_into(f.src, f.trash);
  std::set<std::string> moved(r.moved.begin(), r.moved.end());
  EXPECT_EQ(moved, (std::set<std::string>{".lumenfold-trash (2).json", ".lumenfold-trash.json (2).tmp"}));
  EXPECT_EQ(lf::test::read_file(f.trash + "/.lumenfold-trash (2).json"), "an old Trash's record, kept by the user");
  EXPECT_EQ(lf::test::read_file(f.trash + "/.lumenfold-trash.json (2).tmp"), "its companion");
  EXPECT_EQ(read_manifest(f.trash).entries.size(), 2u);
}

TEST(TrashMove, AnEmptyFolderMovesNothingAndWritesNoRecord) {
  Folders f;
  const auto r = empty_into(f.src, f.trash);
  EXPECT_EQ(to_json(r).dump(), R"({"moved":[],"movedCount":0,"movedBytes":0,"failed":[],"kept":0})");
  EXPECT_FALSE(lf::test::exists(f.trash + "/" + kRecordName));
}

TEST(TrashMove, ChecksRefuseInTheirOrder) {
  Folders f;
  fs::create_directories(f.src + "/Trash");
  fs::create_symlink(f.src, f.root / "src-link");
  lf::test::write_file(f.root / "file", "x");
  const std::string S = fs::canonical(f.src).string();
  struct Case {
    std::string path, trash;
    bool sweep;
    uint64_t age, armed;
    uint64_t now;
    std::string error;
  };
  const Case cases[] = {
      {"", "", true, 0, 0, 5, "The automatic sweep was asked to run without an arming time."},
      {" ", f.trash, false, 0, 0, 5, "No folder was given."},
      {f.src, "\t", true, 10, 1, 5, "No folder was given."},
      {f.root / "missing", f.trash, false, 0, 0, 5, "\"" + f.root / "missing" + "\" is not a folder."},
      {f.root / "file", f.trash, false, 0, 0, 5, "\"" + f.root / "file" + "\" is not a folder."},
      {f.src, f.root / "nope", false, 0, 0, 5, "The Trash folder \"" + f.root / "nope" + "\" is not there."},
      {"/", f.trash, false, 0, 0, 5, "\"/\" is a system or top-level folder and can't be emptied from here."},
      {f.root / "src-link", f.src, false, 0, 0, 5, "The Trash folder and the folder being emptied are the same folder."},
      {f.src, f.src + "/Trash", false, 0, 0, 5,
       "The Trash folder is inside the folder being emptied. Choose a Trash folder somewhere else."},
      {f.src + "/Trash", f.src, false, 0, 0, 5,
       "The folder being emptied is inside the Trash folder. Choose a Trash folder somewhere else."},
      {f.src, f.trash, false, 0, 0, 0, "The system clock could not be read."},
      {f.src, f.trash, true, 0, 1, 5, "A retention period of zero was given; refusing to sweep."},
  };
  lf::test::write_file(f.src + "/keep.jpg", "k");
  for (const auto& c : cases) {
    auto r = move_contents_to_trash(c.path, c.trash, c.sweep, c.age, c.armed, fixed(c.now));
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(fs::exists(f.src + "/keep.jpg"));
  EXPECT_FALSE(lf::test::exists(f.trash + "/" + kRecordName));
  // The module refuses a missing arming time after the other checks.
  auto r = move_contents_to_trash(f.src, f.trash, true, 10, std::nullopt, fixed(5));
  EXPECT_EQ(r.error(), "The automatic sweep was asked to run without an arming time.");
}

TEST(TrashMove, SweepJudgesBirthAndLastChangeExactlyAtTheirBoundaries) {
  Folders f;
  const uint64_t max_age = 604800;
  lf::test::write_file(f.src + "/probe", "");
  const auto born = created_secs(f.src + "/probe");
  if (!born) GTEST_SKIP() << "this file system reports no birth times";
  fs::remove(f.src + "/probe");
  const uint64_t now = static_cast<uint64_t>(*born) + 10'000'000;
  const int64_t cutoff = static_cast<int64_t>(now - max_age);

  lf::test::write_file(f.src + "/old.jpg", "123");         // changed just before the cutoff: moves
  lf::test::write_file(f.src + "/at-cutoff.jpg", "1");     // changed exactly at the cutoff: stays
  lf::test::write_file(f.src + "/shoot-busy/a.jpg", "1");  // folder with one recent file: stays
  lf::test::write_file(f.src + "/shoot-busy/b.jpg", "1");
  lf::test::write_file(f.src + "/shoot-done/a.jpg", "1234");
  lf::test::write_file(f.src + "/shoot-done/sub/b.jpg", "56");
  lf::test::set_mtime(f.src + "/old.jpg", cutoff - 1);
  lf::test::set_mtime(f.src + "/at-cutoff.jpg", cutoff);
  lf::test::set_tree_mtime(f.src + "/shoot-busy", 1000);
  lf::test::set_mtime(f.src + "/shoot-busy/b.jpg", cutoff);
  lf::test::set_tree_mtime(f.src + "/shoot-done", cutoff - 1);

  // Armed after these entries were born: nothing qualifies, however old.
  const uint64_t latest_birth = static_cast<uint64_t>(*created_secs(f.src + "/shoot-done"));
  auto early = move_contents_to_trash(f.src, f.trash, true, max_age, latest_birth + 100, fixed(now));
  ASSERT_TRUE(early.ok());
  EXPECT_EQ(early->moved_count, 0u);
  EXPECT_EQ(early->kept, 4u);

  auto r = move_contents_to_trash(f.src, f.trash, true, max_age, static_cast<uint64_t>(*born), fixed(now));
  ASSERT_TRUE(r.ok()) << r.error();
  std::set<std::string> moved(r->moved.begin(), r->moved.end());
  EXPECT_EQ(moved, (std::set<std::string>{"old.jpg", "shoot-done"}));
  EXPECT_EQ(r->moved_bytes, 3u + 6u);
  EXPECT_EQ(r->kept, 2u);
  EXPECT_TRUE(fs::exists(f.src + "/at-cutoff.jpg"));
  EXPECT_TRUE(fs::exists(f.src + "/shoot-busy/b.jpg"));

  // Once the last file is older than the cutoff too, the folder moves as a whole.
  lf::test::set_mtime(f.src + "/shoot-busy/b.jpg", cutoff - 1);
  lf::test::set_mtime(f.src + "/shoot-busy", 1000);
  r = move_contents_to_trash(f.src, f.trash, true, max_age, static_cast<uint64_t>(*born), fixed(now));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->moved, std::vector<std::string>{"shoot-busy"});
  EXPECT_EQ(read_manifest(f.trash).entries.size(), 3u);

  // Born exactly at the arming time qualifies; one second later does not.
  lf::test::write_file(f.src + "/fresh.jpg", "f");
  lf::test::set_mtime(f.src + "/fresh.jpg", cutoff - 1);
  const uint64_t fresh_born = static_cast<uint64_t>(*created_secs(f.src + "/fresh.jpg"));
  r = move_contents_to_trash(f.src, f.trash, true, max_age, fresh_born + 1, fixed(now));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->moved_count, 0u);
  r = move_contents_to_trash(f.src, f.trash, true, max_age, fresh_born, fixed(now));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->moved, std::vector<std::string>{"fresh.jpg"});

  // A retention longer than the clock's reading keeps everything.
  r = move_contents_to_trash(f.src, f.trash, true, now + 1, 1, fixed(now));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->moved_count, 0u);
  EXPECT_EQ(r->kept, 1u);
}

TEST(TrashMove, OneFailureNeverStopsTheRestAndARecordFailureIsListed) {
  Folders f;
  lf::test::write_file(f.src + "/a.jpg", "a");
  lf::test::write_file(f.src + "/locked.jpg", "l");
  lf::test::write_file(f.src + "/z.jpg", "z");
  // A folder in the temporary record's place cannot be cleared, so the record write fails.
  lf::test::write_file(f.trash + "/" + kRecordTmpName + "/x", "");
  lf::test::Immutable frozen(f.src + "/locked.jpg");
  if (!frozen.ok) GTEST_SKIP() << "chattr +i is not available here";
  const auto r = empty_into(f.src, f.trash);
  EXPECT_EQ(r.moved_count, 2u);
  ASSERT_EQ(r.failed.size(), 2u);
  EXPECT_EQ(r.failed[0], "locked.jpg (Operation not permitted (os error 1))");
  EXPECT_EQ(r.failed[1],
            "trash record (The Trash record could not be saved: Could not open the temporary trash record: "
            "Is a directory (os error 21))");
  EXPECT_TRUE(fs::exists(f.src + "/locked.jpg"));
  EXPECT_TRUE(fs::exists(f.trash + "/a.jpg"));
}

TEST(TrashMove, EmptyingIntoATrashOnAnotherVolumeCopiesThenRemoves) {
  Folders f;
  ShmDir other;
  if (!other.usable()) GTEST_SKIP() << "/dev/shm is not a second volume here";
  lf::test::write_file(f.src + "/7-14-25/Main/x.jpg", "xxxx");
  lf::test::write_file(f.src + "/7-14-25/Main/y.jpg", "yy");
  lf::test::write_file(other / "7-14-25", "a file already holding the name");
  const auto r = empty_into(f.src, other.path());
  EXPECT_EQ(r.moved, std::vector<std::string>{"7-14-25 (2)"});
  EXPECT_EQ(r.moved_bytes, 6u);
  EXPECT_EQ(lf::test::read_file(other / "7-14-25 (2)/Main/x.jpg"), "xxxx");
  EXPECT_TRUE(fs::is_empty(f.src));
  EXPECT_EQ(read_manifest(other.path()).entries.count("7-14-25 (2)"), 1u);
}

TEST(TrashMove, OverlappingMovesIntoOneTrashKeepEveryRecordEntry) {
  TempDir root;
  const std::string trash = root / "Trash";
  fs::create_directories(trash);
  constexpr int kSources = 4, kFiles = 40;
  for (int s = 0; s < kSources; ++s)
    for (int i = 0; i < kFiles; ++i) lf::test::write_file(root / ("src" + std::to_string(s) + "/IMG_" + std::to_string(i) + ".jpg"), "x");
  std::vector<std::thread> threads;
  for (int s = 0; s < kSources; ++s)
    threads.emplace_back([&, s] { (void)move_contents_to_trash(root / ("src" + std::to_string(s)), trash, false, 0, std::nullopt); });
  for (auto& t : threads) t.join();
  const auto rec = read_manifest(trash).entries;
  EXPECT_EQ(rec.size(), static_cast<size_t>(kSources * kFiles));
  size_t on_disk = 0;
  for (auto& e : fs::directory_iterator(trash))
    if (e.path().filename() != kRecordName) ++on_disk;
  EXPECT_EQ(on_disk, static_cast<size_t>(kSources * kFiles));
}
