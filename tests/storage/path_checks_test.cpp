#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>

#include "storage/path_checks.hpp"
#include "storage_fixtures.hpp"

using namespace lf::storage;
using lf::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  void set(const std::string& v) { ::setenv(name_, v.c_str(), 1); }
  void unset() { ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ProtectedFolders : public ::testing::Test {
 protected:
  EnvGuard home_{"HOME"}, xdg_{"XDG_CONFIG_HOME"}, user_{"USER"};
  TempDir dir_;
  std::string home_path_ = dir_ / "someone";
  void SetUp() override {
    fs::create_directories(home_path_ + "/Desktop/Shoots");
    home_.set(home_path_);
    xdg_.unset();
  }
};

}  // namespace

TEST_F(ProtectedFolders, RootsHomeAndItsFoldersButNothingInsideThem) {
  struct Case {
    std::string path;
    bool expected;
  };
  const Case cases[] = {
      {"", true},
      {"/", true},
      {".", true},
      {"//./..", true},
      {"/Users/", true},
      {"/Volumes", true},
      {"/Volumes/CARD", false},
      {"/tmp", true},
      {"/tmp/work", false},
      {"/media", true},
      {"/boot", true},
      {"/proc", true},
      {"/root", true},
      {"/lib", true},
      {"/lib64", true},
      {"/libfoo", true},
      {"/lib/x86_64-linux-gnu", false},
      {"/lost+found", true},
      {"/srv/", true},
      {"/usr//", true},
      {"/usr/local", false},
      {home_path_, true},
      {home_path_ + "/", true},
      {home_path_ + "/./Desktop", true},
      {home_path_ + "/Desktop", true},
      {home_path_ + "/Documents", true},
      {home_path_ + "/Videos", true},
      {home_path_ + "/Desktop/Shoots", false},
      {home_path_ + "/Shoots", false},
      {"/USERS", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected(c.path), c.expected) << c.path;
}

TEST_F(ProtectedFolders, AnotherSpellingOrALinkOfAProtectedFolderIsProtected) {
  const std::string link = dir_ / "to-home";
  fs::create_symlink(home_path_, link);
  EXPECT_TRUE(is_protected(link));
  EXPECT_TRUE(is_protected(fs::canonical(link).string()));
  fs::create_symlink("/usr", dir_ / "to-usr");
  EXPECT_TRUE(is_protected(dir_ / "to-usr"));
  EXPECT_TRUE(is_protected(home_path_ + "/Desktop/Shoots/.."));
  EXPECT_FALSE(is_protected(dir_ / "nowhere"));
}

TEST_F(ProtectedFolders, XdgUserFoldersAndMediaRootsAreProtected) {
  fs::create_directories(home_path_ + "/.config");
  lf::test::write_file(home_path_ + "/.config/user-dirs.dirs",
                       "# written by xdg-user-dirs-update\n"
                       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                       "XDG_MUSIC_DIR=\"/srv/music\"\n"
                       "XDG_VIDEOS_DIR=$HOME/unquoted\n");
  EXPECT_TRUE(is_protected(home_path_ + "/Bilder"));
  EXPECT_TRUE(is_protected("/srv/music"));
  EXPECT_FALSE(is_protected(home_path_ + "/unquoted"));
  EXPECT_FALSE(is_protected(home_path_ + "/Bilder/Shoot"));

  user_.set("photog");
  EXPECT_TRUE(is_protected("/media/photog"));
  EXPECT_TRUE(is_protected("/run/media/photog/"));
  EXPECT_FALSE(is_protected("/media/photog/CARD"));
}

TEST_F(ProtectedFolders, WithoutHomeThePasswordDatabaseNamesTheHomeFolder) {
  home_.set("");
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_TRUE(is_protected(pw->pw_dir));
  EXPECT_FALSE(is_protected(home_path_));
  home_.unset();
  EXPECT_TRUE(is_protected(std::string(pw->pw_dir) + "/Documents"));
}

TEST(PathRules, EqualityContainmentAndParents) {
  EXPECT_TRUE(same_path("/a//b/", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("./a", "a"));
  EXPECT_FALSE(same_path("/a/../b", "/b"));
  EXPECT_FALSE(same_path("/A", "/a"));

  EXPECT_TRUE(is_inside("/a/b/c", "/a/b"));
  EXPECT_TRUE(is_inside("/a/b", "/a/b"));
  EXPECT_FALSE(is_inside("/a/bc", "/a/b"));
  EXPECT_FALSE(is_inside("/a", "/a/b"));

  struct P {
    const char* path;
    bool has;
    const char* parent;
  };
  const P ps[] = {{"/a/b", true, "/a"}, {"/a", true, "/"},  {"/a/b/", true, "/a"}, {"a", true, ""},
                  {"a/b", true, "a"},   {"/", false, ""},   {"", false, ""}};
  for (const auto& p : ps) {
    std::string parent;
    EXPECT_EQ(parent_path(p.path, &parent), p.has) << p.path;
    if (p.has) { EXPECT_EQ(parent, p.parent) << p.path; }
  }
  EXPECT_TRUE(is_blank(" \t\n"));
  EXPECT_TRUE(is_blank("\xE3\x80\x80"));  // ideographic space
  EXPECT_FALSE(is_blank(" a "));
}

TEST(PathRules, ContainmentRefusalsInTheirOrder) {
  EXPECT_EQ(check_containment("/a/b", "/a/b").error(), "The Trash folder and the folder being emptied are the same folder.");
  EXPECT_EQ(check_containment("/a/b", "/a/b/Trash").error(),
            "The Trash folder is inside the folder being emptied. Choose a Trash folder somewhere else.");
  EXPECT_EQ(check_containment("/a/Trash/x", "/a/Trash").error(),
            "The folder being emptied is inside the Trash folder. Choose a Trash folder somewhere else.");
  EXPECT_TRUE(check_containment("/a/b", "/a/bc").ok());
}

TEST(PathRules, ResolutionNamesThePathAsGiven) {
  auto r = resolve_path("/nonexistent-lf/x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not resolve \"/nonexistent-lf/x\": No such file or directory (os error 2)");
  EXPECT_FALSE(is_folder(std::string("/tmp\0/x", 7)));
}
