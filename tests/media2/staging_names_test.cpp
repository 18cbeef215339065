// The hidden names of copies in progress: a sweep removes what a killed copy of ours left, and
// never a user's entry whatever its name, through every command that sweeps a folder.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "common/json_util.hpp"
#include "common/staged_entry.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;
using lf::Json;

namespace {

// Relative path -> bytes (links as "-> target") of everything below `root`.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) out[rel] = read_file(e.path());
    else if (e.is_directory()) out[rel + "/"] = "";
  }
  return out;
}

// What a copy killed mid-way leaves in `dir`: a child process stages a file and a folder and
// dies without finishing either. Answers their names.
std::vector<std::string> leave_killed_copies(const std::string& dir) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    static lf::StagedEntry file, folder;  // never destroyed: the process dies under them
    if (file.create(dir, false) != 0 || ::write(file.fd(), "half", 4) != 4) ::_exit(1);
    if (folder.create(dir, true) != 0 || ::mkdirat(folder.fd(), "Main", 0777) != 0) ::_exit(1);
    const std::string names = fs::path(file.path()).filename().string() + "\n" +
                              fs::path(folder.path()).filename().string() + "\n";
    (void)!::write(pipefd[1], names.data(), names.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string names;
  char buf[256];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) names.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<std::string> out;
  for (size_t at = 0, nl; (nl = names.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(names.substr(at, nl - at));
  return out;
}

// A name of exactly our shape, taken by a file of the user's (copied without its mark, say).
std::string our_shaped_name() {
  TempDir scratch;
  lf::StagedEntry e;
  if (e.create(scratch.path(), false) != 0) return {};
  return fs::path(e.path()).filename().string();
}

// A user's own entries whose names look like ours in one way or another.
void place_user_entries(const std::string& dir, const std::string& shaped) {
  write_file(dir + "/.lf-partial-my-notes.txt", "notes");
  write_file(dir + "/.lf-partial-keep/inside.txt", "kept");
  write_file(dir + "/.lf-partial-0123456789abcdef", "exact length, wrong check");
  write_file(dir + "/" + shaped, "our shape, not our file");
  write_file(dir + "/" + shaped + ".mp4", "our shape with an extension");
  fs::create_symlink(dir + "/.lf-partial-keep", dir + "/.lf-partial-link");
  fs::create_symlink(dir + "/.lf-partial-keep", dir + "/" + shaped + ".lnk");
}

void expect_user_entries(const std::string& dir, const std::string& shaped, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(read_file(dir + "/.lf-partial-my-notes.txt"), "notes");
  EXPECT_EQ(read_file(dir + "/.lf-partial-keep/inside.txt"), "kept");
  EXPECT_EQ(read_file(dir + "/.lf-partial-0123456789abcdef"), "exact length, wrong check");
  EXPECT_EQ(read_file(dir + "/" + shaped), "our shape, not our file");
  EXPECT_EQ(read_file(dir + "/" + shaped + ".mp4"), "our shape with an extension");
  EXPECT_TRUE(fs::is_symlink(dir + "/.lf-partial-link"));
  EXPECT_TRUE(fs::is_symlink(dir + "/" + shaped + ".lnk"));
}

bool exists_nofollow(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

TEST(StagingNames, ASweepRemovesOnlyWhatOurKilledCopiesLeft) {
  TempDir t;
  const std::string shaped = our_shaped_name();
  ASSERT_FALSE(shaped.empty());
  place_user_entries(t.path(), shaped);
  const auto killed = leave_killed_copies(t.path());
  ASSERT_EQ(killed.size(), 2u);
  for (const auto& n : killed) ASSERT_TRUE(exists_nofollow(t / n)) << n;
  // Copies killed before they marked their entries left them empty and unmarked; a folder of the
  // user's with our shape and something inside stays.
  const std::string bare_file = our_shaped_name(), bare_folder = our_shaped_name(), full_folder = our_shaped_name();
  write_file(t / bare_file, "");
  fs::create_directory(t / bare_folder);
  write_file(t / (full_folder + "/inside.txt"), "kept");
  lf::sweep_staging(t.path());
  for (const auto& n : killed) EXPECT_FALSE(exists_nofollow(t / n)) << n;
  EXPECT_FALSE(exists_nofollow(t / bare_file));
  EXPECT_FALSE(exists_nofollow(t / bare_folder));
  EXPECT_EQ(read_file(t / (full_folder + "/inside.txt")), "kept");
  expect_user_entries(t.path(), shaped, "swept folder");
}

TEST(StagingNames, UserEntriesSurviveImportCommitTrashMoveAndPurge) {
  TempDir t;
  const std::string shaped = our_shaped_name();
  ASSERT_FALSE(shaped.empty());

  // An import into a folder that holds them.
  const std::string card = t / "card/DCIM/100CANON", dest = t / "media/shoot";
  write_file(card + "/IMG_0001.JPG", "jpeg bytes");
  fs::create_directories(dest);
  place_user_entries(dest, shaped);
  const auto leftovers = leave_killed_copies(dest);
  auto r = invoke({"copy_media", Json({{"sources", {t / "card/DCIM"}}, {"destination", dest}}).dump()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_user_entries(dest, shaped, "import destination");
  for (const auto& n : leftovers) EXPECT_FALSE(exists_nofollow(dest + "/" + n)) << n;
  EXPECT_EQ(read_file(dest + "/100CANON/IMG_0001.JPG"), "jpeg bytes");

  // A commit into a room folder that holds them.
  const std::string out = t / "4-7-25/1_10am_55_Elm_Jones", room = out + "/55_Elm_Extras";
  fs::create_directories(room);
  place_user_entries(room, shaped);
  write_file(t / "sorted/s028_0.jpg", "bracket");
  const Json stack{{"id", "x"},      {"primary_path", t / "sorted/s028_0.jpg"},
                   {"all_exposures", {t / "sorted/s028_0.jpg"}},
                   {"room_label", "Extras"},
                   {"timestamp", 0}, {"created", 0}, {"asset_type", "Bracket"}, {"name", "s028_0.jpg"}};
  r = invoke({"commit_sorted_stacks", Json({{"stacks", {stack}}, {"outputFolder", out}}).dump()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_user_entries(room, shaped, "room folder");
  EXPECT_EQ(read_file(room + "/s028_0.jpg"), "bracket");

  // A Trash move of a folder that holds them, into a Trash that holds them too: the moved ones
  // arrive as items, the Trash's own stay.
  const std::string trash = t / "Trash", emptied = t / "old";
  fs::create_directories(trash);
  place_user_entries(trash, shaped);
  fs::create_directories(emptied + "/sub");
  write_file(emptied + "/.lf-partial-my-notes.txt", "moved notes");
  write_file(emptied + "/sub/.lf-partial-keep", "nested");
  write_file(emptied + "/.lf-partial-fedcba9876543210", "moved, exact length");
  const auto in_trash = leave_killed_copies(trash);
  r = invoke({"empty_directory_to_trash", Json({{"path", emptied}, {"trashPath", trash}}).dump()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_user_entries(trash, shaped, "Trash");
  for (const auto& n : in_trash) EXPECT_FALSE(exists_nofollow(trash + "/" + n)) << n;
  const auto moved = tree(trash);
  EXPECT_EQ(moved.count("sub/.lf-partial-keep"), 1u);
  EXPECT_EQ(moved.at("sub/.lf-partial-keep"), "nested");
  EXPECT_EQ(moved.at(".lf-partial-fedcba9876543210"), "moved, exact length");
  // The folder's own notes met the Trash's: one of the two took another name, neither is lost.
  size_t notes = 0;
  for (const auto& [rel, bytes] : moved) notes += bytes == "moved notes";
  EXPECT_EQ(notes, 1u);

  // A purge over the Trash keeps every young item, removes what a killed copy left since.
  const auto late = leave_killed_copies(trash);
  ASSERT_EQ(late.size(), 2u);
  r = invoke({"purge_trash_by_age", Json({{"trashPath", trash}, {"maxAgeSecs", 365 * 86400}}).dump()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_user_entries(trash, shaped, "purged Trash");
  for (const auto& n : late) EXPECT_FALSE(exists_nofollow(trash + "/" + n)) << n;
  EXPECT_EQ(tree(trash).at("sub/.lf-partial-keep"), "nested");
}

// On a file system that keeps no extended attributes (ramfs here, FAT and exFAT drives alike)
// the checked name alone tells our leftovers apart.
TEST(StagingNames, WithoutAttributesTheCheckedNameAloneTellsOursApart) {
  TempDir t;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("ramfs", t.path().c_str(), "ramfs", 0, nullptr) != 0)
      ::_exit(77);
    const std::string probe = t / "probe";
    write_file(probe, "");
    if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0 || errno != ENOTSUP) ::_exit(78);
    ::unlink(probe.c_str());
    write_file(t / ".lf-partial-my-notes.txt", "notes");
    write_file(t / ".lf-partial-keep/inside.txt", "kept");
    write_file(t / ".lf-partial-0123456789abcdef", "exact length, wrong check");
    const auto killed = leave_killed_copies(t.path());
    if (killed.size() != 2) ::_exit(2);
    lf::sweep_staging(t.path());
    for (const auto& n : killed)
      if (exists_nofollow(t / n)) ::_exit(3);
    const bool kept = read_file(t / ".lf-partial-my-notes.txt") == "notes" &&
                      read_file(t / ".lf-partial-keep/inside.txt") == "kept" &&
                      read_file(t / ".lf-partial-0123456789abcdef") == "exact length, wrong check";
    ::umount2(t.path().c_str(), MNT_DETACH);
    ::_exit(kept ? 0 : 4);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount in a private namespace (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "78: ramfs kept attributes, 2: no leftovers made, 3: a leftover stayed, "
                                       "4: a user's entry was removed";
}
