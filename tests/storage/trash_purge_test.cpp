/*
 * Runs purge_trash, clear_contents and move_contents_to_trash on real files in temporary folders,
 * then checks both the disk and the record, which maps an item's name to the time its age counts
 * from. Most tests write the record by hand, pass a frozen clock, and compare the removed count
 * and the failed list with what is left. A purge rewrites the record as well, so a later call in
 * the same test starts from what the earlier one left, and the calls can't be reordered.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "storage/trash_move.hpp"
#include "storage/trash_purge.hpp"
#include "storage/trash_record.hpp"
#include "storage_fixtures.hpp"

using namespace lf::storage;
using lf::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Freezes time at t, so a test can stand exactly on a due time or one second past it. The value is
// captured by copy because the clock outlives this call.
Clock fixed(uint64_t t) {
  return [t] { return t; };
}

// A failed ASSERT_TRUE returns from this helper only. The failure is still reported, but the
// calling test runs on with whatever record is there.
void record(const std::string& trash, std::map<std::string, uint64_t> entries) {
  ASSERT_TRUE(write_manifest(trash, TrashManifest{std::move(entries)}).ok());
}

}  // namespace

TEST(TrashPurge, DeletesOnlyRecordedItemsStrictlyOlderThanTheRetention) {
  TempDir t;
  const uint64_t week = 604800, moved_at = 1'750'000'000;
  lf::test::write_file(t / "shoot/Main/a.jpg", "a");
  // The target doesn't exist, so fs::exists would answer false even while the link is there. The
  // check below uses lf::test::exists, which looks at the link itself.
  fs::create_symlink("/nonexistent", t / "link");
  lf::test::write_file(t / "by hand.jpg", "mine");
  lf::test::write_file(t / "newer.jpg", "n");
  // "by hand.jpg" is left out on purpose, and newer.jpg is one second younger than the rest.
  record(t.path(), {{"shoot", moved_at}, {"link", moved_at}, {"newer.jpg", moved_at + 1}});

  // Exactly at the boundary nothing goes.
  auto r = purge_trash(t.path(), week, fixed(moved_at + week));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->removed, 0u);
  EXPECT_TRUE(fs::exists(t / "shoot/Main/a.jpg"));

  // shoot and link are now 604801 seconds old and go; newer.jpg is exactly 604800 and stays.
  r = purge_trash(t.path(), week, fixed(moved_at + week + 1));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->removed, 2u);
  EXPECT_TRUE(r->failed.empty());
  EXPECT_FALSE(lf::test::exists(t / "shoot"));
  EXPECT_FALSE(lf::test::exists(t / "link"));
  EXPECT_TRUE(fs::exists(t / "newer.jpg"));
  EXPECT_TRUE(fs::exists(t / "by hand.jpg"));
  // The unrecorded item counts from the first purge that found it, however old it is.
  EXPECT_EQ(read_manifest(t.path()).entries,
            (std::map<std::string, uint64_t>{{"newer.jpg", moved_at + 1}, {"by hand.jpg", moved_at + week}}));

  // newer.jpg is now 1209599 seconds old and goes, while "by hand.jpg", counted from moved_at +
  // week, sits exactly on the boundary until the next call.
  r = purge_trash(t.path(), week, fixed(moved_at + 2 * week));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->removed, 1u);
  EXPECT_TRUE(fs::exists(t / "by hand.jpg"));
  r = purge_trash(t.path(), week, fixed(moved_at + 2 * week + 1));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->removed, 1u);
  EXPECT_FALSE(lf::test::exists(t / "by hand.jpg"));
  // The record stays behind with an empty map once its last entry is gone.
  EXPECT_EQ(lf::test::read_file(t / kRecordName), R"({"entries":{}})");
}

TEST(TrashPurge, ItemsAKilledMoveLeftUnrecordedAreRecordedByTheNextOperation) {
  // The state a sweep killed between its moves and its record write leaves behind.
  TempDir root;
  const std::string trash = root / "Trash", src = root / "Shoots";
  lf::test::write_file(trash + "/7-14-25/a.jpg", "moved, never recorded");
  lf::test::write_file(trash + "/b.jpg", "moved, never recorded");
  // Byte 0xE9 followed by a dot is not valid UTF-8, which JSON text has to be, so this name can't
  // be a key.
  lf::test::write_file(trash + "/" + std::string("caf\xe9.jpg"), "a name the record cannot hold");
  // The time 1 shows whether a move keeps the times already recorded: it must still be 1 when the
  // others get 5000.
  record(trash, {{"old.jpg", 1}});
  lf::test::write_file(trash + "/old.jpg", "recorded");

  // A move into that Trash records them with its own time, beside what it moved.
  lf::test::write_file(src + "/c.jpg", "c");
  auto m = move_contents_to_trash(src, trash, false, 0, std::nullopt, fixed(5000));
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->moved, std::vector<std::string>{"c.jpg"});
  const std::map<std::string, uint64_t> expected = {{"old.jpg", 1}, {"7-14-25", 5000}, {"b.jpg", 5000}, {"c.jpg", 5000}};
  EXPECT_EQ(read_manifest(trash).entries, expected);

  // So does a purge, which then deletes them once they are due from that time.
  fs::remove(trash + "/" + kRecordName);
  // With the record removed, old.jpg counts as newly found too and starts over at 6000 instead of
  // 1.
  auto p = purge_trash(trash, 100, fixed(6000));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->removed, 0u);
  EXPECT_EQ(read_manifest(trash).entries,
            (std::map<std::string, uint64_t>{{"old.jpg", 6000}, {"7-14-25", 6000}, {"b.jpg", 6000}, {"c.jpg", 6000}}));
  // 6101 - 6000 = 101, one second past the retention of 100.
  p = purge_trash(trash, 100, fixed(6101));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->removed, 4u);
  // Without an entry this file has no time to count from, so it stays.
  EXPECT_TRUE(fs::exists(trash + "/" + std::string("caf\xe9.jpg")));
  EXPECT_EQ(lf::test::read_file(trash + "/" + kRecordName), R"({"entries":{}})");
}

TEST(TrashPurge, ForgetsGoneItemsAndNamesThatAreNotSingleNames) {
  TempDir t, outside;
  lf::test::write_file(outside / "victim", "keep");
  lf::test::write_file(t / "still here.jpg", "s");
  lf::test::write_file(t / "sub/inner.jpg", "i");
  // Joined to the Trash path, these names would reach the victim in the other temporary folder,
  // the parent folder, the Trash itself or a file inside a subfolder. Their time of 10 gives an
  // age of 990 against a retention of 100, so they would be due if the purge took them at their
  // word.
  record(t.path(), {{"dragged out", 10}, {"../" + fs::path(outside.path()).filename().string() + "/victim", 10},
                    {"..", 10}, {".", 10}, {"", 10}, {"sub/inner.jpg", 10}, {"still here.jpg", 5000}, {"gone later", 5000}});
  // The entries at 5000 lie ahead of this clock. A plain unsigned 1000 - 5000 would wrap to a huge
  // age and delete "still here.jpg".
  auto r = purge_trash(t.path(), 100, fixed(1000));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->removed, 0u);
  EXPECT_TRUE(r->failed.empty());
  EXPECT_EQ(lf::test::read_file(outside / "victim"), "keep");
  EXPECT_TRUE(fs::exists(t / "sub/inner.jpg"));
  EXPECT_EQ(read_manifest(t.path()).entries,
            (std::map<std::string, uint64_t>{{"still here.jpg", 5000}, {"sub", 1000}}));  // "sub" found now
}

TEST(TrashPurge, AFileDroppedInUnderARecordedNameGoesWhenItsEntryIsDue) {
  TempDir t;
  lf::test::write_file(t / "a.jpg", "dropped in later by hand");
  // Only the name links a file to its entry: the age is 1000 - 100 = 900, whenever the file itself
  // arrived.
  record(t.path(), {{"a.jpg", 100}});
  auto r = purge_trash(t.path(), 10, fixed(1000));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->removed, 1u);
  EXPECT_FALSE(lf::test::exists(t / "a.jpg"));
}

TEST(TrashPurge, AFailedDeletionKeepsItsEntryAndAnUnwritableRecordIsListed) {
  TempDir t;
  lf::test::write_file(t / "shoot/locked.jpg", "l");
  lf::test::write_file(t / "loose.jpg", "x");
  record(t.path(), {{"shoot", 1}, {"loose.jpg", 1}});
  // The immutable flag stops even root from unlinking the file, which permission bits would not.
  lf::test::Immutable frozen(t / "shoot/locked.jpg");
  if (!frozen.ok) GTEST_SKIP() << "chattr +i is not available here";
  auto r = purge_trash(t.path(), 10, fixed(1000));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->removed, 1u);
  EXPECT_EQ(r->failed, std::vector<std::string>{"shoot (Operation not permitted (os error 1))"});
  // The kept time of 1 leaves the folder due, so the next purge tries it again.
  EXPECT_EQ(read_manifest(t.path()).entries, (std::map<std::string, uint64_t>{{"shoot", 1}}));

  const std::string before = lf::test::read_file(t / kRecordName);
  // Nothing can be created, renamed or removed directly in an immutable folder, so saving the
  // record now fails too. The purge still returns ok and lists the record after the item.
  lf::test::Immutable frozen_trash(t.path());
  r = purge_trash(t.path(), 10, fixed(1000));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->failed.size(), 2u);
  EXPECT_EQ(r->failed[1],
            "trash record (The Trash record could not be saved: Could not open the temporary trash record: "
            "Operation not permitted (os error 1))");
  EXPECT_EQ(lf::test::read_file(t / kRecordName), before);
}

TEST(TrashPurge, RefusalsInTheirOrder) {
  TempDir t;
  lf::test::write_file(t / "file", "");
  struct Case {
    std::string trash;
    uint64_t age, now;
    std::string error;
  };
  // The first two rows break two rules each, and the message shows which is checked first: the
  // blank path wins over the zero age, and the zero age over the missing folder. A clock reading
  // of 0 counts as unreadable.
  const Case cases[] = {
      {"  ", 0, 5, "No Trash folder was given."},
      {t / "missing", 0, 5, "A retention period of zero was given; refusing to purge."},
      {t / "missing", 1, 5, "The Trash folder \"" + t / "missing" + "\" is not there."},
      {t / "file", 1, 5, "The Trash folder \"" + t / "file" + "\" is not there."},
      {"/usr", 1, 5, "\"/usr\" is a system or top-level folder and can't be used as the Trash."},
      {t.path(), 1, 0, "The system clock could not be read."},
  };
  for (const auto& c : cases) {
    auto r = purge_trash(c.trash, c.age, fixed(c.now));
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(TrashPurge, EmptyingDeletesEverythingTheRecordIncluded) {
  TempDir root;
  const std::string trash = root / "Trash";
  lf::test::write_file(root / "src/7-14-25/a.jpg", "a");
  lf::test::write_file(root / "src/7-15-25/b.jpg", "b");
  fs::create_directories(trash);
  ASSERT_TRUE(move_contents_to_trash(root / "src", trash, false, 0, std::nullopt).ok());
  lf::test::write_file(root / "outside/keep", "k");
  // Emptying has to unlink the link itself; following it would delete outside/keep.
  fs::create_symlink(root / "outside", trash + "/link-out");

  auto r = clear_contents(trash);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->removed, 4u);  // two shoots, the link, the record
  EXPECT_TRUE(fs::is_empty(trash));
  EXPECT_EQ(lf::test::read_file(root / "outside/keep"), "k");

  // Under a clock this far ahead any entry that had survived the emptying would be due, yet
  // nothing is removed.
  auto p = purge_trash(trash, 1, fixed(UINT64_MAX / 2));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->removed, 0u);

  EXPECT_EQ(clear_contents(root / "nope").error(), "\"" + root / "nope" + "\" no longer exists.");
  EXPECT_EQ(clear_contents(root / "outside/keep").error(), "\"" + root / "outside/keep" + "\" is not a folder.");
  EXPECT_EQ(clear_contents("").error(), "No folder was given.");
  EXPECT_EQ(clear_contents("/etc/").error(), "\"/etc\" is a system or top-level folder and can't be emptied from here.");
}
