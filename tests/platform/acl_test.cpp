/*
 * Pins down who may call which command and which paths and addresses a permitted call may touch. A
 * command key and a Caller go through check_permission, and the grant it returns carries the
 * scopes that check_open_url and check_open_path then apply. File system paths are judged by
 * check_fs_path against the fixed scope together with whatever the user has picked. The glob tests
 * cover the matching rules underneath, and the refusals are compared with their exact error text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/acl.hpp"
#include "platform/glob.hpp"
#include "platform/scope.hpp"
#include "support/test_support.hpp"

using namespace lf;
using namespace lf::platform;

namespace {

// The caller that the table's entries are written for: label "main" on a local page. The refusal
// cases change the label or the page kind and keep the rest.
Caller main_window() { return Caller{"main", true, "lumenfold://localhost", ""}; }

}  // namespace

TEST(PermissionTable, GrantsExactlyTheListedKeys) {
  const auto& t = permission_table();
  // 159 keys of the 20 modules, plus the credential store's three.
  EXPECT_EQ(t.allowed.size(), 162u);
  EXPECT_TRUE(t.denied.empty());
  std::map<std::string, int> per_module;
  for (const auto& [key, entries] : t.allowed) {
    // This has to stop the test on failure, because the next lines read entries[0].
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_TRUE(entries[0].local);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(entries[0].webviews.empty());
    // The prefix "plugin:" is 7 characters long, so the module name runs from index 7 to the bar.
    // In "plugin:os|platform" the bar is at 9, and 9 - 7 = 2 characters give "os".
    per_module[key.substr(7, key.find('|') - 7)]++;
  }
  const std::map<std::string, int> expected = {
      {"app", 7},     {"auth-session", 1}, {"autostart", 3}, {"dialog", 5},  {"event", 4},      {"fs", 15},
      {"image", 5},   {"menu", 22},        {"notification", 16}, {"opener", 3}, {"os", 7},      {"path", 8},
      {"process", 1}, {"resources", 1},    {"shell", 1},     {"store", 14},  {"tray", 11},      {"updater", 4},
      {"webview", 4}, {"window", 27},      {"credentials", 3}};
  // Comparing whole maps catches a key moved from one module to another, which the total of 162
  // alone would miss.
  EXPECT_EQ(per_module, expected);
  // The two opener commands refer to different scopes, so addresses and paths are held against
  // separate lists.
  EXPECT_EQ(t.allowed.at("plugin:opener|open_url")[0].scope, 1u);
  EXPECT_EQ(t.allowed.at("plugin:opener|open_path")[0].scope, 2u);
}

TEST(PermissionTable, RefusesWhatItDoesNotGrant) {
  // Most refusals here are near misses of a granted key. Keys are compared exactly, so
  // "plugin:OS|platform" and a key with a trailing space are refused, and window labels are
  // neither case-folded nor matched by prefix, which rules out "Main" and "main2".
  struct Case {
    std::string key;
    Caller caller;
    bool allowed;
  } cases[] = {
      {"plugin:os|platform", main_window(), true},
      {"plugin:os|hostname", main_window(), false},
      {"plugin:process|restart", main_window(), true},
      {"plugin:process|exit", main_window(), false},
      {"plugin:fs|write_file", main_window(), true},
      {"plugin:fs|copy_file", main_window(), false},
      {"plugin:fs|write_text_file", main_window(), false},
      {"plugin:fs|lstat", main_window(), false},
      {"plugin:fs|truncate", main_window(), false},
      {"plugin:fs|unwatch", main_window(), false},
      {"plugin:fs|read", main_window(), false},
      {"plugin:fs|seek", main_window(), false},
      {"plugin:fs|fstat", main_window(), false},
      {"plugin:fs|ftruncate", main_window(), false},
      {"plugin:deep-link|get_current", main_window(), false},
      {"plugin:deep-link|register", main_window(), false},
      {"plugin:window|set_badge_count", main_window(), true},
      {"plugin:window|internal_toggle_maximize", main_window(), true},
      {"plugin:window|set_title", main_window(), false},
      {"plugin:window|close", main_window(), false},
      {"plugin:window|minimize", main_window(), false},
      {"plugin:window|show", main_window(), false},
      {"plugin:window|set_focus", main_window(), false},
      {"plugin:OS|platform", main_window(), false},
      {"plugin:os|platform ", main_window(), false},
      // Another window, another page kind, another label case.
      {"plugin:os|platform", Caller{"second", true, "lumenfold://localhost", ""}, false},
      {"plugin:os|platform", Caller{"Main", true, "lumenfold://localhost", ""}, false},
      {"plugin:os|platform", Caller{"main2", true, "lumenfold://localhost", ""}, false},
      {"plugin:os|platform", Caller{"main", false, "https://example.com", ""}, false},
      {"plugin:store|get", Caller{"main", false, "https://example.com", ""}, false},
  };
  for (const auto& c : cases) {
    auto r = check_permission(permission_table(), c.key, c.caller);
    EXPECT_EQ(r.ok(), c.allowed) << c.key << " from " << c.caller.window_label;
    // The text is the same whether the key, the window or the page was the reason, and it quotes
    // the key just as it was sent, trailing space included.
    if (!r.ok()) { EXPECT_EQ(r.error(), "Command " + c.key + " not allowed by ACL"); }
  }
}

TEST(PermissionTable, HandsTheModuleItsScopes) {
  auto url = check_permission(permission_table(), "plugin:opener|open_url", main_window());
  ASSERT_TRUE(url.ok());
  // The module scope is a pointer and must be checked before it is followed, whereas the command
  // scope is held by value and may simply be empty.
  ASSERT_NE(url->module_scope, nullptr);
  EXPECT_EQ(url->module_scope->allow.size(), 4u);
  // For open_url the module-wide list and the command's own list both hold four entries.
  EXPECT_EQ(url->command_scope.allow.size(), 4u);
  auto path = check_permission(permission_table(), "plugin:opener|open_path", main_window());
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->command_scope.allow.size(), 12u);
  auto fs = check_permission(permission_table(), "plugin:fs|read_dir", main_window());
  ASSERT_TRUE(fs.ok());
  ASSERT_NE(fs->module_scope, nullptr);
  // For the fs module the 12 patterns sit in the module scope and read_dir adds none of its own,
  // so a check that looked at the command scope alone would find nothing to allow.
  EXPECT_EQ(fs->module_scope->allow.size(), 12u);
  EXPECT_TRUE(fs->command_scope.allow.empty());
}

TEST(PermissionTable, CoreCommandsOnlyFromOwnPages) {
  // Core commands are checked without the permission table. The same label "main" passes from a
  // local page and is refused from a remote one.
  EXPECT_TRUE(check_core_command("get_app_version", main_window()).ok());
  auto r = check_core_command("get_app_version", Caller{"main", false, "https://example.com", ""});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command get_app_version not allowed by ACL");
}

TEST(Glob, PathPatterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"/**", "/", true},
      {"/**", "/home/u/file.txt", true},
      {"/**", "/home/u/.ssh/id_ed25519", false},
      {"/**", "/home/u/.settings.dat", false},
      {"/**", "relative/path", false},
      {"/home/u/**", "/HOME/U/Pictures", true},
      {"/home/u/**", "/home/u", true},
      {"/home/u/.config/app/**", "/home/u/.config/app/console-history.jsonl", true},
      {"/home/u/.config/app/**", "/home/u/.config/app/.settings.dat", false},
      {"/home/u/.config/app/**", "/home/u/.CONFIG/app/x", true},
      {"/media/u/**", "/media/u/CARD/DCIM/IMG_0001.CR3", true},
      {"/Volumes/**", "/volumes/card/x", true},
      {"/a/*", "/a/b", true},
      {"/a/*", "/a/b/c", false},
      {"/a/*", "/a/.b", false},
      {"/a/.*", "/a/.b", true},
      {"/a/*.jpg", "/a/x.JPG", true},
      {"/a/*.jpg", "/a/x.jpeg", false},
      {"/a/**/z", "/a/z", true},
      {"/a/**/z", "/a/b/c/z", true},
      {"/a/**/z", "/a/.b/z", false},
      {"C:/**", "/C:/x", false},
      {"/**", "/a/../b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathGlob::parse(c.pattern).matches(c.path), c.match) << c.pattern << " vs " << c.path;
}

TEST(Glob, LiteralPathsKeepTheirCharacters) {
  // A literal path is taken character by character, so the star in the folder name matches only a
  // star. Just the tail acts as a wildcard: Star reaches one level below the folder, GlobStar any
  // depth.
  auto g = PathGlob::literal("/p/a*b", PathGlob::Tail::Star);
  EXPECT_TRUE(g.matches("/p/a*b/c"));
  EXPECT_FALSE(g.matches("/p/aXb/c"));
  EXPECT_FALSE(g.matches("/p/a*b/c/d"));
  EXPECT_TRUE(PathGlob::literal("/p/a*b", PathGlob::Tail::GlobStar).matches("/p/a*b/c/d"));
}

TEST(Glob, AddressAndLabelPatterns) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  } cases[] = {
      {"https://*", "https://", true},
      {"https://*", "https://example.com/a/b?c", true},
      {"https://*", "HTTPS://example.com", false},
      {"https://*", "ftp://example.com", false},
      {"cubicasa://**", "cubicasa://x/y", true},
      {"mailto:*", "mailto:a@b.c", true},
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mainx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_pattern_matches(c.pattern, c.url), c.match) << c.pattern << " " << c.url;
}

TEST(Glob, PathRebuild) {
  // Empty and "." components and the trailing slash go, since dropping them cannot change which
  // file is meant.
  EXPECT_EQ(rebuild_path("/a//b/./c/"), "/a/b/c");
  // The ".." is kept: if "a" were a link, removing "a/.." from the text could name a different
  // file. has_parent_component lets a caller detect such a path.
  EXPECT_EQ(rebuild_path("/a/../b"), "/a/../b");
  EXPECT_TRUE(has_parent_component("/a/../b"));
  // Only a component that is exactly ".." counts; "..b" is an ordinary name.
  EXPECT_FALSE(has_parent_component("/a/..b"));
}

TEST(Scope, PatternVariablesAndMountRoots) {
  PathVars v;
  v.home = "/home/u";
  v.app_data = "/home/u/.config/com.lumen.fold";
  v.document = "/home/u/Documents";
  v.download = "/home/u/Downloads";
  v.mount_roots = {"/Volumes", "/media/u", "/run/media/u"};
  // One pattern can resolve to several globs, so the helper returns all their texts in order.
  auto texts = [&](const std::string& p) {
    std::vector<std::string> out;
    for (const auto& g : resolve_path_pattern(p, v)) out.push_back(g.text());
    return out;
  };
  EXPECT_EQ(texts("$HOME/**"), std::vector<std::string>{"/home/u/**"});
  EXPECT_EQ(texts("$APPDATA/**"), std::vector<std::string>{"/home/u/.config/com.lumen.fold/**"});
  // A ".." in a pattern is dropped rather than followed, so the result stays below the documents
  // folder instead of climbing to "/home/u/x".
  EXPECT_EQ(texts("$DOCUMENT/../x/**"), std::vector<std::string>{"/home/u/Documents/x/**"});
  // The "/Volumes" pattern stands for removable media in general and is repeated for each mount
  // root, which is how cards under "/media/u" come into scope.
  EXPECT_EQ(texts("/Volumes/**"), (std::vector<std::string>{"/Volumes/**", "/media/u/**", "/run/media/u/**"}));
  // A drive pattern stays as written, and by the glob rules above it does not match "/C:/x".
  EXPECT_EQ(texts("C:/**"), std::vector<std::string>{"C:/**"});
  EXPECT_EQ(texts("/**"), std::vector<std::string>{"/**"});
}

namespace {

// A temporary home with ordinary, hidden and app data files, the fixed scope built from the real
// pattern list, and an initially empty picked scope. The files really exist because the checks
// depend on what is on disk, such as links and their targets.
struct FsFixture {
  test::TempDir home;
  PathVars vars;
  PathScope scope;
  PickedScope picked;
  FsFixture() {
    vars.home = home.path();
    vars.app_data = home / ".config/com.lumen.fold";
    vars.document = home / "Documents";
    vars.download = home / "Downloads";
    vars.mount_roots = {"/Volumes"};
    ScopeList list;
    for (const auto& p : fs_scope_patterns()) list.allow.push_back(p);
    // The folders in vars must be filled in before this call, which resolves the patterns with
    // them.
    scope = PathScope::from_list(list, vars);
    test::write_file(home / ".config/com.lumen.fold/console-history.jsonl", "");
    test::write_file(home / ".config/com.lumen.fold/.settings.dat", "{}");
    test::write_file(home / ".ssh/id_ed25519", "secret");
    test::write_file(home / ".hidden/child.txt", "x");
    test::write_file(home / ".hidden/sub/grandchild.txt", "x");
    test::write_file(home / ".hidden/.dotchild", "x");
    test::write_file(home / "Pictures/a.jpg", "x");
  }
  // Both scopes are passed each time, so a later picked.add takes effect without rebuilding the
  // fixture.
  Status check(const std::string& p) { return check_fs_path(p, scope, picked); }
};

}  // namespace

TEST(Scope, FileSystemPaths) {
  // One link is absolute and points at a file, the other is relative and points at a folder, so
  // both ways of reaching hidden content are covered.
  FsFixture f;
  ::symlink((f.home / ".ssh/id_ed25519").c_str(), (f.home / "innocent").c_str());
  ::symlink(".ssh", (f.home / "relative-link").c_str());
  // Paths need not exist: "Pictures/new/deeper.jpg" is allowed though its last two components are
  // missing. Links in the existing part still count, so "relative-link/new/deeper" is judged as
  // ".ssh/new/deeper" and refused.
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {f.home / "Pictures/a.jpg", true},
      {f.home / "Pictures/missing.jpg", true},
      {f.home / "Pictures//./a.jpg", true},
      {f.home / ".config/com.lumen.fold/console-history.jsonl", true},
      {f.home / ".config/com.lumen.fold/new-file.txt", true},
      {f.home / ".config/com.lumen.fold/.settings.dat", false},
      {f.home / ".ssh/id_ed25519", false},
      {f.home / ".ssh", false},
      {f.home / ".hidden/child.txt", false},
      {f.home / "innocent", false},  // a link into a hidden folder is judged by its target
      {f.home / "relative-link", false},
      {f.home / "relative-link/new-key", false},  // a new file inside a hidden folder, through a link
      {f.home / "relative-link/new/deeper", false},
      {f.home / "Pictures/new/deeper.jpg", true},
      {f.home / "Pictures/../.ssh/id_ed25519", false},
      {"relative.txt", false},
  };
  for (const auto& c : cases) {
    auto r = f.check(c.path);
    EXPECT_EQ(r.ok(), c.allowed) << c.path;
    // The message quotes the path as the caller gave it, so for "innocent" it does not reveal the
    // link's target.
    if (!r.ok()) { EXPECT_EQ(r.error(), "forbidden path: " + c.path); }
  }
}

TEST(Scope, PickedFolderJoinsTheScope) {
  struct Case {
    // Without it a picked folder opens its direct children only: ".hidden/child.txt" passes and
    // ".hidden/sub/grandchild.txt" does not. With it any depth passes, but a dot name inside, such
    // as ".hidden/.dotchild", stays refused either way.
    bool recursive;
    std::string rel;
    bool allowed;
  } cases[] = {
      {false, ".hidden", true},
      {false, ".hidden/child.txt", true},
      {false, ".hidden/sub", true},
      {false, ".hidden/sub/grandchild.txt", false},
      {false, ".hidden/.dotchild", false},
      {true, ".hidden/sub/grandchild.txt", true},
      {true, ".hidden/new/deeper/file", true},
      {true, ".hidden/.dotchild", false},
      {true, ".ssh/id_ed25519", false},
  };
  for (const auto& c : cases) {
    // Picks add up within a scope, so each case starts from a new fixture; otherwise an earlier
    // pick could allow a later path.
    FsFixture f;
    // Shows that the path is refused beforehand, so a later success can only come from the pick.
    EXPECT_FALSE(f.check(f.home / ".hidden/child.txt").ok());
    // The second argument says whether the picked item is a folder; the single key file picked at
    // the end of this test passes false.
    f.picked.add(f.home / ".hidden", true, c.recursive);
    EXPECT_EQ(f.check(f.home / c.rel).ok(), c.allowed) << c.rel << " recursive=" << c.recursive;
  }
  {
    // A folder picked through a link: its contents are judged by their canonical paths.
    FsFixture f;
    ASSERT_EQ(::symlink((f.home / ".hidden").c_str(), (f.home / "link").c_str()), 0);
    f.picked.add(f.home / "link", true, false);
    EXPECT_TRUE(f.check(f.home / ".hidden/child.txt").ok());
    EXPECT_TRUE(f.check(f.home / "link/child.txt").ok());
  }
  FsFixture f;
  // Picking a file opens that file alone. A sibling in the same hidden folder stays refused.
  f.picked.add(f.home / ".ssh/id_ed25519", false, false);
  EXPECT_TRUE(f.check(f.home / ".ssh/id_ed25519").ok());
  EXPECT_FALSE(f.check(f.home / ".ssh/other").ok());
}

TEST(Scope, OpenerAddressesAndPaths) {
  auto url = check_permission(permission_table(), "plugin:opener|open_url", main_window());
  ASSERT_TRUE(url.ok());
  struct Case {
    std::string url;
    // Names a program to open the address with. The grants allow none, so an otherwise permitted
    // address is refused as soon as this is not empty.
    std::string with;
    bool allowed;
  } cases[] = {
      {"https://", "", true},
      {"https://example.com/x", "", true},
      {"http://example.com", "", true},
      {"mailto:a@b.c", "", true},
      {"tel:+15551234", "", true},
      {"cubicasa://anything/here", "", true},
      {"matterport://x", "", true},
      {"zillow3dhome://x", "", true},
      {"aircontrol://x", "", true},
      {"ftp://example.com", "", false},
      {"HTTPS://example.com", "", false},
      {"Cubicasa://x", "", false},
      {"file:///etc/passwd", "", false},
      {"javascript:alert(1)", "", false},
      {"https://example.com", "firefox", false},
      {"cubicasa://x", "cubicasa", false},
  };
  for (const auto& c : cases) {
    auto r = check_open_url(c.url, c.with, *url);
    EXPECT_EQ(r.ok(), c.allowed) << c.url << " with " << c.with;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "Not allowed to open url " + c.url + (c.with.empty() ? "" : " with " + c.with));
    }
  }

  FsFixture f;
  auto path = check_permission(permission_table(), "plugin:opener|open_path", main_window());
  ASSERT_TRUE(path.ok());
  struct PCase {
    std::string path;
    std::string with;
    bool allowed;
  } pcases[] = {
      {f.home / "Pictures", "", true},
      {f.home / "Pictures/a.jpg", "", true},
      {f.home / "Pictures/../Pictures/a.jpg", "", true},  // exists: judged by its canonical form
      {f.home / "Pictures/../nothing-here", "", false},  // does not exist: ".." stays
      {f.home / ".ssh", "", false},
      {f.home / "Pictures", "nautilus", false},
  };
  for (const auto& c : pcases) {
    // The fixture's folders are passed along because the grant's path patterns still have to be
    // resolved against this home.
    auto r = check_open_path(c.path, c.with, *path, f.vars);
    EXPECT_EQ(r.ok(), c.allowed) << c.path;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "Not allowed to open path " + c.path + (c.with.empty() ? "" : " with " + c.with));
    }
  }
}

TEST(Scope, SidecarOpenPattern) {
  // The expression needs one word character after the scheme and then at least one more character
  // of any kind. "mailto:ab" splits into "a" and "b" and passes, while "mailto:a" has nothing left
  // for the final part. The anchor at the start also rejects a leading space.
  struct Case {
    const char* target;
    bool allowed;
  } cases[] = {
      {"mailto:a", false},
      {"mailto:ab", true},
      {"mailto:a@b.c", true},
      {"tel:5", false},
      {"tel:55", true},
      {"https://ab", true},
      {"https://a", false},
      {"http://example.com", true},
      {"https://", false},
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
  };
  for (const auto& c : cases) {
    auto r = check_shell_open(c.target);
    EXPECT_EQ(r.ok(), c.allowed) << c.target;
    if (!r.ok()) {
      // The message gives the expression but not the refused target, so it is the same for every
      // refusal.
      EXPECT_EQ(r.error(),
                "Scoped command argument at position 0 was found, but failed regex validation "
                "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    }
  }
}
