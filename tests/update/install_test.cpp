/*
 * Installs real tar archives into throwaway install folders and checks both the answer and what is
 * left on disk. Archives reach install_archive as bytes in a string, so a test may delete the
 * archive file first. A refusal is judged by its error text and, where an archive was offered, by
 * a tree digest taken before the call that must still match after it. Some cases run only as root
 * and one only as another user, so a single run does not cover them all.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "update/installer.hpp"
#include "update_fixture.hpp"

using namespace lf;
using namespace lf::update;
namespace upd = lf::test::upd;
namespace fs = std::filesystem;

using upd::Installed;

TEST(UpdateInstall, SwapsTheNewTreeInAndLeavesNothingBeside) {
  Installed app;
  test::TempDir src;
  upd::make_tree(src.path(), "4.4.0");
  test::write_file(src / "share/lumenfold/data.bin", std::string(300000, '\x7f'));
  // Two names for one inode make the archive carry a hard link; the count of 2 after the install
  // shows that the link was made again and not unpacked as two separate files.
  fs::create_hard_link(src / "share/lumenfold/data.bin", src / "share/lumenfold/data-copy.bin");
  const std::string archive = upd::make_tar(src.path(), app.root / "new.tar.gz");
  // The bytes are already in memory, and the file lies beside the install folder, where the last
  // check accepts no name but Lumenfold.
  fs::remove(app.root / "new.tar.gz");
  // Read before the install, because afterwards app.dir holds the new tree and the old mode can no
  // longer be asked for.
  const auto before_mode = fs::status(app.dir).permissions();

  ASSERT_TRUE(install_archive(archive, app.dir).ok());
  EXPECT_EQ(upd::tree_digest(app.dir), upd::tree_digest(src.path()));
  EXPECT_EQ(test::read_file(app.dir + "/VERSION"), "4.4.0\n");
  EXPECT_TRUE(::access((app.dir + "/bin/lumenfold").c_str(), X_OK) == 0);
  EXPECT_EQ(fs::status(app.dir).permissions(), before_mode);
  EXPECT_EQ(fs::hard_link_count(app.dir + "/share/lumenfold/data.bin"), 2u);
  // No staging folder and no old tree remain next to the install folder.
  EXPECT_EQ(upd::names_in(app.root.path()), std::vector<std::string>{"Lumenfold"});
}

TEST(UpdateInstall, UnsafeArchivesLeaveTheProgramAndTheOutsideUntouched) {
  // kind goes to evil_tar.py as the archive to build. error_start is only the beginning of the
  // expected message, so a member path may go on after it, as in the "absolute" case, which stops
  // at the first slash.
  struct Case {
    const char* kind;
    std::string error_start;
  } cases[] = {
      {"absolute", "The update archive holds an unsafe member path: /"},
      {"dotdot", "The update archive holds an unsafe member path: ./bin/../../"},
      {"symlink-absolute", "The update archive holds a link that points outside the install folder: ./lib"},
      {"symlink-up", "The update archive holds a link that points outside the install folder: share/up"},
      {"symlink-chain", "The update archive holds a link that points outside the install folder: bin/esc"},
      {"write-through-link", "The update archive writes through a link: ./out/"},
      {"hardlink-outside", "The update archive holds a link that points outside the install folder: ./hard"},
      {"hardlink-absolute", "The update archive holds a link that points outside the install folder: ./hard"},
      {"hardlink-to-link", "The update archive holds a link that points outside the install folder: ./up2"},
      {"fifo", "The update archive holds a member of an unsupported kind: ./pipe"},
      {"device", "The update archive holds a member of an unsupported kind: ./dev"},
      {"duplicate", "Could not unpack ./bin/lumenfold: File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    // A fresh install for each case, so that damage done by one archive cannot show up as a
    // failure of the next.
    Installed app;
    test::TempDir elsewhere;
    // The script is given this path in a separate temporary folder; if the file exists after the
    // install, a member was written outside the install folder.
    const std::string outside = elsewhere / "planted";
    const std::string archive_path = elsewhere / "evil.tar.gz";
    upd::run_ok({"/usr/bin/python3", std::string(LF_SOURCE_DIR) + "/tests/update/evil_tar.py", archive_path, c.kind,
                 outside});
    const std::string archive = test::read_file(archive_path);
    const std::string before = upd::tree_digest(app.dir);

    auto s = install_archive(archive, app.dir);
    ASSERT_FALSE(s.ok()) << c.kind;
    EXPECT_EQ(s.error().substr(0, c.error_start.size()), c.error_start) << c.kind << ": " << s.error();
    EXPECT_EQ(upd::tree_digest(app.dir), before) << c.kind;
    EXPECT_EQ(upd::names_in(app.root.path()), std::vector<std::string>{"Lumenfold"}) << c.kind;
    EXPECT_FALSE(test::exists(outside)) << c.kind;
    // A member such as ./bin/../../x, taken from the install folder, goes down into bin and up
    // twice, which ends at x in app.root.
    EXPECT_FALSE(test::exists(app.root / "x")) << c.kind;
  }
}

TEST(UpdateInstall, ArchivesThatAreNotInstallTreesAreRefused) {
  Installed app;
  const std::string before = upd::tree_digest(app.dir);
  test::TempDir src;
  test::write_file(src / "bin/lumenfold", "no marker");
  // The slash operator binds before the plus, so the process id is appended to the finished path.
  // The archive goes beside src, not into it, to stay out of the tree being packed, and the id
  // keeps test processes running at once from sharing a file.
  const std::string unmarked = upd::make_tar(src.path(), src / "../unmarked-" + std::to_string(::getpid()) + ".tar.gz");
  fs::remove(src / "../unmarked-" + std::to_string(::getpid()) + ".tar.gz");

  struct Case {
    std::string name, archive, error_start;
  } cases[] = {
      {"no marker", unmarked, "The update archive is not a Lumenfold install tree (it has no .lumenfold-install)."},
      {"truncated", unmarked.substr(0, unmarked.size() / 2), "The update archive could not be read: "},
      {"not an archive", "plain text, not gzip", "The update archive could not be read: "},
  };
  // One install serves all three cases: each refusal must leave it as it was, so the digest taken
  // at the start stays valid throughout.
  for (const auto& c : cases) {
    auto s = install_archive(c.archive, app.dir);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error().substr(0, c.error_start.size()), c.error_start) << c.name << ": " << s.error();
    EXPECT_EQ(upd::tree_digest(app.dir), before) << c.name;
    EXPECT_EQ(upd::names_in(app.root.path()), std::vector<std::string>{"Lumenfold"}) << c.name;
  }
}

TEST(UpdateInstall, FoldersTheProgramCannotReplace) {
  test::TempDir root;
  test::write_file(root / "hand-made/bin/lumenfold", "x");
  struct Case {
    std::string dir, error;
  } cases[] = {
      {"/usr/lib", "Lumenfold in /usr/lib was installed by the system's package manager; update it with the package "
                   "manager instead."},
      {"/usr", "Lumenfold in /usr was installed by the system's package manager; update it with the package manager "
               "instead."},
      {"/", "Lumenfold in / was installed by the system's package manager; update it with the package manager "
            "instead."},
      {root / "hand-made", "Lumenfold in " + root / "hand-made" +
                               " was not installed from a Lumenfold update archive, so it cannot replace itself; "
                               "install the new version by hand."},
      {root / "missing", "The install folder " + root / "missing" +
                             " cannot be used: No such file or directory (os error 2)"},
      {"relative/dir", "The install folder must be an absolute path: relative/dir"},
  };
  // Here the whole message is compared, not its beginning, so any change of wording in
  // check_replaceable must be made in the table too.
  for (const auto& c : cases) {
    auto s = check_replaceable(c.dir);
    ASSERT_FALSE(s.ok()) << c.dir;
    EXPECT_EQ(s.error(), c.error);
  }
  if (::geteuid() != 0) {  // root may write anywhere
    Installed app;
    // The parent loses its write bits, not the install folder: replacing a folder means renaming
    // entries in its parent. The mode is put back before the check so that the temporary folder
    // can be deleted.
    fs::permissions(app.root.path(), fs::perms(0555));
    auto s = check_replaceable(app.dir);
    fs::permissions(app.root.path(), fs::perms(0755));
    EXPECT_EQ(s.error(), "Lumenfold cannot replace its install folder " + app.dir + ": Permission denied (os error 13)");
  }
  // The counterpart to the refusals: an ordinary install folder is accepted.
  Installed app;
  EXPECT_TRUE(check_replaceable(app.dir).ok());
}

TEST(UpdateInstall, FoldersOthersCanChangeAreRefused) {
  const std::string own = "can be changed by other users; update refused.";
  // With both refused flags false the install must succeed. Sticky helps only on the parent: there
  // it stops other users from renaming or deleting the install folder, while in the install folder
  // itself they could still add files. Group write is accepted for the folder's own group and
  // refused once the group is changed to 65534.
  struct Case {
    std::string name;
    mode_t dir_mode, parent_mode;
    bool root_only;  // the folder changes hands, which only root may do
    std::function<void(const std::string& dir, const std::string& parent)> change;
    bool refused_dir, refused_parent;
  } cases[] = {
      {"writable by everyone", 0777, 0755, false, {}, true, false},
      {"writable by everyone, sticky", 01777, 0755, false, {}, true, false},
      {"writable by its own group", 0775, 0755, false, {}, false, false},
      {"parent writable by everyone", 0755, 0777, false, {}, false, true},
      {"parent writable by everyone but sticky, as /tmp", 0755, 01777, false, {}, false, false},
      {"owned by another user", 0755, 0755, true,
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::chown(dir.c_str(), 65534, -1), 0); }, true, false},
      {"writable by another group", 0775, 0755, true,
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::chown(dir.c_str(), -1, 65534), 0); }, true, false},
      {"parent owned by another user", 0755, 0755, true,
       [](const std::string&, const std::string& parent) { ASSERT_EQ(::chown(parent.c_str(), 65534, -1), 0); }, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root_only && ::geteuid() != 0) continue;
    Installed app;
    const std::string parent = app.root.path();
    ASSERT_EQ(::chmod(app.dir.c_str(), c.dir_mode), 0);
    ASSERT_EQ(::chmod(parent.c_str(), c.parent_mode), 0);
    // An empty function would throw when called, hence the test. The ASSERT inside a change leaves
    // only the lambda, so after a failed chown the case still runs on. In those calls -1 keeps the
    // owner or group as it is.
    if (c.change) c.change(app.dir, parent);
    const std::string before = upd::tree_digest(app.dir);
    // The archive is written to a folder of its own, so neither the install folder nor its parent
    // gains a file before the install.
    test::TempDir src, out;
    upd::make_tree(src.path(), "4.4.0");
    const Status s = install_archive(upd::make_tar(src.path(), out / "new.tar.gz"), app.dir);
    if (c.refused_dir) {
      EXPECT_EQ(s.error(), "The install folder " + app.dir + " " + own);
    } else if (c.refused_parent) {
      EXPECT_EQ(s.error(), "The folder " + parent + ", which holds the install folder, " + own);
    } else {
      EXPECT_TRUE(s.ok()) << s.error();
    }
    // Compared only after a refusal, since a successful install replaces the tree with 4.4.0.
    if (!s.ok()) EXPECT_EQ(upd::tree_digest(app.dir), before);
    struct stat st;
    ASSERT_EQ(::stat(app.dir.c_str(), &st), 0);
    // The mask drops the file type and keeps the sticky bit, so 01777 is compared whole. After a
    // successful install the new tree must carry the old folder's mode: 0775 stays 0775.
    EXPECT_EQ(st.st_mode & 07777, c.dir_mode);  // the folder's mode is never widened
    // Owner and mode of the parent are restored so that the temporary folder can be removed.
    [[maybe_unused]] const int back = ::chown(parent.c_str(), ::geteuid(), -1);  // only root changed it
    ::chmod(parent.c_str(), 0700);
  }
}

// Write permission for group and others is taken away and the other bits stay: 0777 becomes 0755,
// 0666 becomes 0644 and 0775 becomes 0755. The program file is included, though an install folder
// writable by its own group is accepted.
TEST(UpdateInstall, AnArchiveNeverMakesMembersWritableByOthers) {
  Installed app;
  test::TempDir src, out;
  upd::make_tree(src.path(), "4.4.0");
  test::write_file(src / "share/open/notes.txt", "x");
  fs::permissions(src / "share/open", fs::perms(0777));
  fs::permissions(src / "share/open/notes.txt", fs::perms(0666));
  fs::permissions(src / "bin/lumenfold", fs::perms(0775));
  ASSERT_TRUE(install_archive(upd::make_tar(src.path(), out / "wide.tar.gz"), app.dir));
  EXPECT_EQ(fs::status(app.dir + "/share/open").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(app.dir + "/share/open/notes.txt").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(app.dir + "/bin/lumenfold").permissions(), fs::perms(0755));
}

// The package database and the marker decide, not the folder's name: /tmp belongs to a package
// though it is no system folder, and a folder of its own under /usr/local is Lumenfold's once it
// carries the marker.
TEST(UpdateInstall, PackagesAndTheMarkerDecide) {
  // dpkg-query fails when no package owns the path or the tool is absent; either way the expected
  // refusal has no basis on this machine.
  if (test::run_program({"dpkg-query", "-S", "/tmp"}).status != 0) GTEST_SKIP() << "no dpkg database that names /tmp";
  EXPECT_EQ(check_replaceable("/tmp").error(),
            "Lumenfold in /tmp was installed by the system's package manager; update it with the package manager "
            "instead.");
  if (::geteuid() != 0) GTEST_SKIP() << "writing in /usr/local needs root";
  // mkdtemp replaces the X characters in place, so this must be a writable array, and dir may be
  // copied from it only after the call.
  char name[] = "/usr/local/lumenfold-test-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string dir = name;
  test::write_file(dir + "/bin/lumenfold", "x");
  const Status hand_made = check_replaceable(dir);
  // The empty marker file is the only difference between the two calls, so its presence alone
  // turns the refusal into acceptance. Both answers are kept and the folder is removed before they
  // are checked, so a failed check leaves nothing in /usr/local.
  test::write_file(dir + "/" + kInstallMarker, "");
  const Status marked = check_replaceable(dir);
  fs::remove_all(dir);
  EXPECT_EQ(hand_made.error(), "Lumenfold in " + dir +
                                   " was not installed from a Lumenfold update archive, so it cannot replace itself; "
                                   "install the new version by hand.");
  EXPECT_TRUE(marked.ok()) << marked.error();
}

TEST(UpdateInstall, InstallFolderComesFromTheSettingTheEnvironmentOrTheExecutable) {
  ::setenv("LUMENFOLD_INSTALL_DIR", "/opt/from-env", 1);
  // The environment variable is set during this call, which shows that the setting wins over it.
  // An empty setting counts as none and falls through to the variable, and with that unset, to the
  // folder of the running executable.
  EXPECT_EQ(resolve_install_dir("/opt/configured").value(), "/opt/configured");
  EXPECT_EQ(resolve_install_dir("").value(), "/opt/from-env");
  ::unsetenv("LUMENFOLD_INSTALL_DIR");
  // The test program lives in build/tests, not in a bin folder: its own folder.
  EXPECT_EQ(resolve_install_dir("").value(), fs::canonical("/proc/self/exe").parent_path().string());
}
