#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/safe_move.hpp"
#include "common/staged_entry.hpp"
#include "storage_fixtures.hpp"

using lf::move_no_replace;
using lf::test::ShmDir;
using lf::test::TempDir;
namespace fs = std::filesystem;

namespace {

// What a killed copy leaves in `dir`: a child process stages a file and a folder tree and dies
// under them, without finishing or discarding either.
void leave_killed_copies(const std::string& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    static lf::StagedEntry file, folder;  // never destroyed: the process dies under them
    if (file.create(dir, false) != 0 || ::write(file.fd(), "half", 4) != 4) ::_exit(1);
    if (folder.create(dir, true) != 0 || ::mkdirat(folder.fd(), "Main", 0777) != 0) ::_exit(1);
    lf::test::write_file(folder.path() + "/Main/IMG_0001.jpg", "half");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void make_shoot(const std::string& root) {
  lf::test::write_file(root + "/Main/IMG_0001.jpg", std::string(200000, 'a'));
  lf::test::write_file(root + "/Main/.hidden", "h");
  lf::test::write_file(root + "/notes.txt", "notes");
  fs::create_directories(root + "/Empty");
  fs::create_symlink("Main/IMG_0001.jpg", root + "/link-to-file");
  fs::create_symlink("/nonexistent-target", root + "/dangling");
  ::chmod((root + "/notes.txt").c_str(), 0640);
  ::mkfifo((root + "/pipe").c_str(), 0600);
}

void expect_shoot(const std::string& root) {
  EXPECT_EQ(lf::test::read_file(root + "/Main/IMG_0001.jpg"), std::string(200000, 'a'));
  EXPECT_EQ(lf::test::read_file(root + "/Main/.hidden"), "h");
  EXPECT_TRUE(fs::is_directory(root + "/Empty"));
  EXPECT_EQ(fs::read_symlink(root + "/link-to-file"), "Main/IMG_0001.jpg");
  EXPECT_EQ(fs::read_symlink(root + "/dangling"), "/nonexistent-target");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root + "/pipe")));
  struct stat st;
  ASSERT_EQ(::stat((root + "/notes.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace

TEST(SafeMove, RenamesOnOneVolumeAndNeverReplaces) {
  TempDir d;
  make_shoot(d / "shoot");
  lf::test::write_file(d / "taken", "existing");
  auto s = move_no_replace(d / "shoot", d / "taken");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "File exists (os error 17)");
  EXPECT_TRUE(s.is(lf::ErrKind::exists));  // the kind the Trash move retries on
  EXPECT_EQ(lf::test::read_file(d / "taken"), "existing");
  EXPECT_TRUE(fs::exists(d / "shoot/notes.txt"));

  ASSERT_TRUE(move_no_replace(d / "shoot", d / "moved").ok());
  expect_shoot(d / "moved");
  EXPECT_FALSE(lf::test::exists(d / "shoot"));
}

TEST(SafeMove, AcrossVolumesCopiesEverythingThenRemovesTheSource) {
  TempDir d;
  ShmDir other;
  if (!other.usable()) GTEST_SKIP() << "/dev/shm is not a second volume here";
  make_shoot(d / "shoot");
  lf::test::write_file(d / "single.jpg", "one");
  ASSERT_TRUE(move_no_replace(d / "shoot", other / "shoot").ok());
  expect_shoot(other / "shoot");
  EXPECT_FALSE(lf::test::exists(d / "shoot"));

  ASSERT_TRUE(move_no_replace(d / "single.jpg", other / "single (2).jpg").ok());
  EXPECT_EQ(lf::test::read_file(other / "single (2).jpg"), "one");
  EXPECT_FALSE(lf::test::exists(d / "single.jpg"));

  // The existing name on the other volume is refused before anything is copied.
  lf::test::write_file(d / "again", "new");
  auto s = move_no_replace(d / "again", other / "single (2).jpg");
  EXPECT_TRUE(s.is(lf::ErrKind::exists));
  EXPECT_EQ(lf::test::read_file(other / "single (2).jpg"), "one");
  EXPECT_EQ(lf::test::read_file(d / "again"), "new");
}

TEST(SafeMove, AFailedCopyLeavesTheSourceAndCleansUpThePartialCopy) {
  TempDir d, mnt;
  if (::mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  struct Unmount {
    std::string p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt.path()};
  lf::test::write_file(d / "big/a.bin", std::string(100000, 'x'));
  lf::test::write_file(d / "big/b.bin", std::string(400000, 'y'));
  auto s = move_no_replace(d / "big", mnt / "big");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No space left on device (os error 28)");
  EXPECT_EQ(fs::file_size(d / "big/b.bin"), 400000u);
  EXPECT_EQ(fs::file_size(d / "big/a.bin"), 100000u);
  EXPECT_FALSE(lf::test::exists(mnt / "big"));
}

TEST(SafeMove, ASourceThatCannotBeRemovedKeepsBothCopies) {
  TempDir d;
  ShmDir other;
  if (!other.usable()) GTEST_SKIP() << "/dev/shm is not a second volume here";
  lf::test::write_file(d / "shoot/locked.jpg", "L");
  lf::test::Immutable frozen(d / "shoot/locked.jpg");
  if (!frozen.ok) GTEST_SKIP() << "chattr +i is not available here";
  auto s = move_no_replace(d / "shoot", other / "shoot");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Operation not permitted (os error 1)");
  EXPECT_EQ(lf::test::read_file(other / "shoot/locked.jpg"), "L");
  EXPECT_TRUE(lf::test::exists(d / "shoot/locked.jpg"));
}

TEST(SafeMove, RemoveTreeNeverFollowsLinks) {
  TempDir d, outside;
  lf::test::write_file(outside / "keep/file", "k");
  lf::test::write_file(d / "tree/sub/x", "x");
  fs::create_symlink(outside / "keep", d / "tree/sub/link-to-dir");
  fs::create_symlink(outside / "keep/file", d / "tree/link-to-file");
  ASSERT_TRUE(lf::remove_tree(d / "tree").ok());
  EXPECT_FALSE(lf::test::exists(d / "tree"));
  EXPECT_EQ(lf::test::read_file(outside / "keep/file"), "k");

  fs::create_symlink(outside / "keep", d / "top-link");
  ASSERT_TRUE(lf::remove_tree(d / "top-link").ok());
  EXPECT_TRUE(fs::exists(outside / "keep/file"));
}

TEST(SafeMove, ASweepRemovesWhatKilledCopiesLeftAndSparesRunningOnes) {
  TempDir t;
  lf::StagedEntry running;
  ASSERT_EQ(running.create(t.path(), false), 0);
  ASSERT_EQ(::write(running.fd(), "new", 3), 3);
  // What a killed copy leaves: a hidden file and a hidden folder tree that nobody holds.
  leave_killed_copies(t.path());
  // A user's own files that only look like ours.
  lf::test::write_file(t / ".lf-partial-0123456789abcdef", "not ours");
  lf::test::write_file(t / ".lf-partial-fedcba9876543210/Main/IMG_0001.jpg", "not ours");
  lf::test::write_file(t / ".lf-other", "not ours");
  lf::test::write_file(t / "IMG_0001.jpg", "kept");
  lf::sweep_staging(t.path());
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(t.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  const std::string running_name = fs::path(running.path()).filename();
  std::vector<std::string> want{".lf-other", ".lf-partial-0123456789abcdef", ".lf-partial-fedcba9876543210",
                                "IMG_0001.jpg", running_name};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  // The running copy takes its name only where none is taken.
  EXPECT_EQ(running.commit(t / "IMG_0001.jpg"), EEXIST);
  EXPECT_EQ(running.commit(t / "IMG_0002.jpg"), 0);
  EXPECT_EQ(lf::test::read_file(t / "IMG_0002.jpg"), "new");
  EXPECT_EQ(lf::test::read_file(t / "IMG_0001.jpg"), "kept");
  EXPECT_FALSE(fs::exists(t / running_name));
}
