// clear_directory_contents and links: a path that is a link is refused with its target left
// whole, and links inside the folder go as links, never emptying what they lead to.
#include <filesystem>
#include <gtest/gtest.h>

#include "common/json_util.hpp"
#include "storage/trash_purge.hpp"
#include "storage_fixtures.hpp"

using lf::Json;
using lf::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The answer line of one command, run with the test's own home folder.
std::string clear_answer(const std::string& home, const std::string& path) {
  auto r = lf::test::invoke({"clear_directory_contents", Json{{"path", path}}.dump()},
                            {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}});
  const auto lines = r.lines();
  return lines.empty() ? r.err : lines.back();
}

}  // namespace

TEST(ClearDirectoryContents, APathThatIsALinkIsRefusedAndItsTargetKept) {
  TempDir root;
  const std::string home = root / "home", keys = root / "keys", drive = root / "drive";
  fs::create_directories(home);
  lf::test::write_file(keys + "/id_ed25519", "secret");
  lf::test::write_file(keys + "/sub/config", "c");
  fs::create_directories(drive);
  fs::create_symlink(keys, root / "to-keys");
  fs::create_symlink(root / "to-keys", root / "to-link");
  fs::create_symlink(root / "missing", root / "dangling");
  fs::create_directories(root / "real");
  fs::create_directory_symlink(keys, root / "real/inner-link");

  struct Case {
    std::string path, answer;
  };
  auto link_text = [](const std::string& p) {
    return "ERR \"" + p + "\" is a link; give the folder itself, not a link to it.";
  };
  const Case cases[] = {
      {root / "to-keys", link_text(root / "to-keys")},
      {root / "to-keys/", link_text(root / "to-keys/")},  // the slash must not read through it
      {root / "to-keys//", link_text(root / "to-keys//")},
      // Nor may a trailing "." (the same folder by another spelling).
      {root / "to-keys/.", link_text(root / "to-keys/.")},
      {root / "to-keys/./", link_text(root / "to-keys/./")},
      {root / "to-keys/./.", link_text(root / "to-keys/./.")},
      {root / "to-link", link_text(root / "to-link")},
      {root / "dangling", "ERR \"" + root / "dangling" + "\" no longer exists."},
      // A folder reached through a link further up is the folder itself.
      {root / "real/inner-link/sub", R"({"removed":1,"failed":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(clear_answer(home, c.path), c.answer);
    EXPECT_EQ(lf::test::read_file(keys + "/id_ed25519"), "secret");
  }
  EXPECT_FALSE(lf::test::exists(keys + "/sub/config"));
  EXPECT_TRUE(fs::is_directory(keys + "/sub"));

  // Inside the folder a link goes as the link; what it leads to stays.
  EXPECT_EQ(clear_answer(home, root / "real"), R"({"removed":1,"failed":[]})");
  EXPECT_FALSE(lf::test::exists(root / "real/inner-link"));
  EXPECT_EQ(lf::test::read_file(keys + "/id_ed25519"), "secret");
  EXPECT_TRUE(fs::is_directory(keys + "/sub"));
}

TEST(ClearDirectoryContents, TheTrashFolderMayStillBeALink) {
  // A Trash kept on another drive behind a link is emptied as the moves and the purge use it.
  TempDir root;
  lf::test::write_file(root / "drive/Trash/a.jpg", "a");
  fs::create_symlink(root / "drive/Trash", root / "Trash");
  auto r = lf::storage::clear_contents(root / "Trash");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->removed, 1u);
  EXPECT_TRUE(fs::is_directory(root / "drive/Trash"));
  EXPECT_FALSE(lf::test::exists(root / "drive/Trash/a.jpg"));
}
