#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json_util.hpp"
#include "media/drives.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;
using lf::Json;

namespace {

// Only the last line printed counts. An ERR line is not JSON, so it comes back unparsed as a JSON
// string, and a run that printed nothing gives null.
Json answer(const RunResult& r) {
  const auto lines = r.lines();
  if (lines.empty()) return nullptr;
  if (lines.back().rfind("ERR ", 0) == 0) return lines.back();
  return Json::parse(lines.back());
}

// Runs a shell script in a private mount namespace, or answers why that is impossible here.
std::optional<std::string> can_mount() {
  auto r = run_program({"unshare", "-m", "sh", "-c", "d=$(mktemp -d) && mount -t tmpfs x \"$d\" && umount \"$d\"; rmdir \"$d\""});
  if (r.status != 0) return "cannot mount in a private namespace: " + r.err;
  return std::nullopt;
}

}  // namespace

TEST(Drives, ListDirectoryOrdersFoldersFirstByteOrderAndHidesDotNames) {
  TempDir t;
  write_file(t / "b.jpg", "b");
  write_file(t / "A.jpg", "a");
  write_file(t / ".DS_Store", "x");
  fs::create_directory(t / "alpha");
  fs::create_directory(t / "Zeta");
  fs::create_directory(t / ".Trashes");
  fs::create_symlink(t / "alpha", t / "link_to_dir");
  fs::create_symlink(t / "missing", t / "broken");
  // The access time is left alone and the modification time becomes 1000 seconds.
  // AT_SYMLINK_NOFOLLOW puts it on the link itself, so the 1000 expected below shows that the
  // listing takes the link's own time, although is_dir follows the link to its target.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ::utimensat(AT_FDCWD, (t / "link_to_dir").c_str(), times, AT_SYMLINK_NOFOLLOW);

  // The path ends in a slash and carries an unknown key: the entries' paths must still have a
  // single slash, and the key must not cause an error.
  auto r = invoke({"list_directory", R"({"path":")" + t.path() + R"(/","extra":1})"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Json list = answer(r);
  std::vector<std::string> names;
  for (auto& e : list) names.push_back(e["name"]);
  // Byte order puts "Zeta" (Z is 0x5A) before "alpha" (a is 0x61). The link to a folder sorts
  // among the folders, the broken link among the files.
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "link_to_dir", "A.jpg", "b.jpg", "broken"}));
  const Json& link = list[2];
  EXPECT_EQ(link.dump(), Json({{"name", "link_to_dir"}, {"path", t.path() + "/link_to_dir"}, {"is_dir", true},
                               {"modified_at", 1000}})
                             .dump());
  EXPECT_EQ(list[5]["is_dir"], false);

  auto missing = invoke({"list_directory", R"({"path":")" + t / "nope" + R"("})"});
  EXPECT_EQ(missing.lines().back(), "[]");
}

TEST(Drives, CheckDirectoryHasFiles) {
  TempDir t;
  write_file(t / "plain.txt", "x");
  write_file(t / "only_hidden/.hidden", "x");
  fs::create_directories(t / "empty_tree/a/b/c");
  write_file(t / "in_hidden_folder/.cache/photo.jpg", "x");
  fs::create_directories(t / "cycle/sub");
  // The tree holds no file, so no early hit can end the walk; following the link without a check
  // would go round cycle/sub/loop/sub/loop.
  fs::create_directory_symlink(t / "cycle", t / "cycle/sub/loop");  // a walk must end
  struct Case {
    std::string path;
    // A hidden file does not count, but a visible file inside a hidden folder does.
    bool want;
  } cases[] = {{t / "plain.txt", false},      {t / "missing", false},           {t / "only_hidden", false},
               {t / "empty_tree", false},      {t / "in_hidden_folder", true}, {t / "cycle", false}};
  for (const auto& c : cases) {
    auto r = invoke({"check_directory_has_files", R"({"path":")" + c.path + R"("})"});
    EXPECT_EQ(r.lines().back(), c.want ? "true" : "false") << c.path;
  }
}

TEST(Drives, MountTableParsingAndRoots) {
  TempDir t;
  // The C++ escape leaves \040 in the file, octal for 32, a space, which the parser must decode.
  // The line without the table's fields is dropped, hence two entries.
  write_file(t / "mountinfo",
             "36 35 98:0 / /mnt1 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
             "37 35 8:17 / /media/me/My\\040Card rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
             "garbage line\n");
  auto m = lf::media::read_mountinfo(t / "mountinfo");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].mount_point, "/media/me/My Card");
  EXPECT_EQ(m[1].source, "/dev/sdb1");
  EXPECT_EQ(m[1].fstype, "vfat");

  // No mounts below the roots: the one-element answer "/".
  auto none = invoke({"get_connected_drives", "{}"}, {{"LUMENFOLD_MOUNT_ROOTS", t.path() + ":" + t / "x"}});
  EXPECT_EQ(none.lines().back(), R"(["/"])");
  auto all = invoke({"get_connected_drives", "{}"}, {{"LUMENFOLD_MOUNT_ROOTS", "/"}});
  Json drives = answer(all);
  EXPECT_NE(std::find(drives.begin(), drives.end(), Json("/proc")), drives.end()) << drives.dump();
}

TEST(Drives, MountedVolumesAndEjectInAPrivateNamespace) {
  // A value from can_mount is the reason mounting is impossible, so a value means skip.
  if (auto why = can_mount()) GTEST_SKIP() << *why;
  TempDir t;
  const std::string root = t / "media/me";
  fs::create_directories(root);
  fs::create_directories(t / "bin");
  // udisksctl stand-in: records its arguments; "busy" makes unmount fail like a busy volume.
  write_file(t / "bin/udisksctl",
             "#!/bin/sh\necho \"$*\" >> \"" + t / "calls" + "\"\n"
             "if [ -e \"" + t / "busy" + "\" ]; then echo 'Error unmounting /dev/sdz1: target is busy' >&2; exit 1; fi\n");
  fs::permissions(t / "bin/udisksctl", fs::perms::owner_all);
  std::string script = "set -e\n";
  // The last three stay in the list: the com.apple filter is case-sensitive and needs the whole
  // prefix, so "Com.Apple.Backup" and "com.appl" pass.
  for (const char* name : {"EOS_DIGITAL", ".hidden", "com.apple.TimeMachine.localsnapshots", "Macintosh HD",
                           "Com.Apple.Backup", "com.appl", "My Card"}) {
    script += "mkdir -p '" + root + "/" + name + "'\n";
    script += "mount -t tmpfs /dev/sdz1 '" + root + "/" + name + "'\n";
  }
  // This one is mounted but lies outside the root, while notmounted lies below the root but is a
  // plain folder; eject must refuse both.
  script += "mkdir -p '" + t / "elsewhere" + "' && mount -t tmpfs /dev/sdy1 '" + t / "elsewhere" + "'\n";
  script += "mkdir -p '" + root + "/notmounted'\n";
  // PATH is swapped only here, after mkdir and mount have been found through the usual one.
  script += "if [ -n \"$LF_INNER_PATH\" ]; then PATH=\"$LF_INNER_PATH\"; fi\nexec \"$@\"\n";
  std::vector<std::string> argv{"unshare", "-m", "sh", "-c", script, "sh", LF_INVOKE_PATH,
                                "get_connected_drives", "{}",
                                "eject_drive", R"({"drivePath":")" + root + R"(/EOS_DIGITAL"})",
                                "eject_drive", R"({"drivePath":")" + root + R"(/notmounted"})",
                                "eject_drive", R"({"drivePath":")" + t / "elsewhere" + R"("})",
                                "eject_drive", R"({"drivePath":"/"})"};
  const std::map<std::string, std::string> env{{"LUMENFOLD_MOUNT_ROOTS", root},
                                               {"PATH", t / "bin" + ":" + getenv("PATH")}};
  auto r = run_program(argv, env);
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 5u) << r.out << r.err;
  EXPECT_EQ(Json::parse(lines[0]), Json({root + "/EOS_DIGITAL", root + "/Com.Apple.Backup", root + "/com.appl",
                                         root + "/My Card"}));
  EXPECT_EQ(lines[1], "null");
  EXPECT_EQ(lines[2], "ERR Not a mounted removable drive: " + root + "/notmounted");
  EXPECT_EQ(lines[3], "ERR Not a mounted removable drive: " + t / "elsewhere");
  EXPECT_EQ(lines[4], "ERR Not a mounted removable drive: /");
  // One unmount and one power-off in all: the three refused requests never reached the tool.
  EXPECT_EQ(read_file(t / "calls"), "unmount --no-user-interaction -b /dev/sdz1\n"
                                    "power-off --no-user-interaction -b /dev/sdz1\n");

  // A busy volume answers udisksctl's own error text unchanged; no power-off follows.
  write_file(t / "busy", "");
  fs::remove(t / "calls");
  // Index 6 is the program, so nine elements leave room for one command and its argument at 7 and
  // 8.
  argv.resize(9);
  argv[7] = "eject_drive";
  argv[8] = R"({"drivePath":")" + root + R"(/My Card"})";
  auto busy = run_program(argv, env);
  // The first newline belongs to the tool's error text, the second ends the answer's line.
  EXPECT_EQ(busy.out, "ERR Error unmounting /dev/sdz1: target is busy\n\n");
  EXPECT_EQ(read_file(t / "calls"), "unmount --no-user-interaction -b /dev/sdz1\n");

  // Without the tool: the start failure's text.
  auto missing = run_program(argv, {{"LUMENFOLD_MOUNT_ROOTS", root}, {"LF_INNER_PATH", t / "nothing"}});
  ASSERT_FALSE(missing.lines().empty()) << missing.err;
  EXPECT_EQ(missing.lines().back(), "ERR Failed to execute udisksctl: No such file or directory (os error 2)");
}

TEST(Drives, BothDriveListsShowTheVolumesDirectlyInTheMediaFolder) {
  if (auto why = can_mount()) GTEST_SKIP() << *why;
  TempDir t;
  const std::string root = t / "media/me";
  // A volume, a mount inside that volume, and a mount two levels below the root in a plain folder.
  std::string script = "set -e\n";
  // Order matters: CARD is mounted before CARD/DCIM is created, so DCIM lies inside the volume.
  for (const std::string rel : {"CARD", "CARD/DCIM", "plain/deeper"}) {
    script += "mkdir -p '" + root + "/" + rel + "'\n";
    script += "mount -t tmpfs /dev/sdz1 '" + root + "/" + rel + "'\n";
  }
  script += "mount -t tmpfs /dev/sdz2 '" + root + "/CARD'\n";  // stacked on one point: listed once
  script += "exec \"$@\"\n";
  auto r = run_program({"unshare", "-m", "sh", "-c", script, "sh", LF_INVOKE_PATH, "get_connected_drives", "{}",
                        "get_local_drives", "{}"},
                       {{"LUMENFOLD_MOUNT_ROOTS", root}});
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
  // With a volume found, "/" is absent here, while get_local_drives still lists the root first.
  EXPECT_EQ(Json::parse(lines[0]), Json({root + "/CARD"}));
  EXPECT_EQ(Json::parse(lines[1]),
            Json::array({{{"name", "Root (/)"}, {"path", "/"}}, {{"name", "Volume (CARD)"}, {"path", root + "/CARD"}}}));
}
