// Links on every server that has them (vsftpd, proftpd, pure-ftpd, pyftpdlib, OpenSSH's sftp,
// proftpd mod_sftp, dropbear), one row a server, on generated trees (names, depths, where the links lie):
// a link to a folder inside, to a folder outside, to a file outside, one that leads nowhere and
// one to its own parent. Each is listed, comes down with the folder or is passed over, and is
// deleted as itself; a folder deleted with its links goes, and nothing else. Asserted on the
// server's disk and the local one. Then a local folder swapped for a link mid-download.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>

#include "ftp_servers.hpp"
#include "helpers.hpp"
#include "sftp_servers.hpp"

using namespace lf;
using namespace lf::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace link_matrix {

std::string digest(const std::string& data) {
  unsigned char md[32];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) out += std::string{hex[md[i] >> 4], hex[md[i] & 15]};
  return out;
}

std::string filler(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 151 + seed * 13 + i / 241);
  return s;
}

// Every entry below `root` (links not followed): a regular file as its SHA-256, a folder as
// "dir", a link as "-> target".
std::map<std::string, std::string> tree_of(const std::string& root, const std::string& leave_out = {}) {
  std::map<std::string, std::string> out;
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (!leave_out.empty() && (rel == leave_out || rel.rfind(leave_out + "/", 0) == 0)) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "dir";
    else out[rel] = digest(read_file(it->path().string()));
  }
  return out;
}

// Regular files below `root`, links not followed, by relative path as SHA-256.
std::map<std::string, std::string> files_below(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& [rel, what] : tree_of(root))
    if (what != "dir" && what.rfind("-> ", 0) != 0) out[rel] = what;
  return out;
}

enum class LinkServer { vsftpd, proftpd, pureftpd, pyftpdlib, openssh, proftpd_sftp, dropbear };

// One running server: where the client names its folder and where that lies on disk.
struct Running {
  uint16_t port = 0;
  std::string mode;
  std::string remote_base, disk_base;
  std::unique_ptr<ftp_servers::FtpServer> ftp;
  std::unique_ptr<sftp::Server> sftp;
  std::unique_ptr<servers::ProcessHome> home;
};

std::unique_ptr<Running> start(LinkServer k) {
  auto r = std::make_unique<Running>();
  if (k == LinkServer::openssh || k == LinkServer::proftpd_sftp || k == LinkServer::dropbear) {
    const auto software = k == LinkServer::openssh    ? sftp::Software::openssh
                          : k == LinkServer::dropbear ? sftp::Software::dropbear
                                                      : sftp::Software::proftpd;
    r->sftp = std::make_unique<sftp::Server>(software, sftp::Auth::password);
    r->home = std::make_unique<servers::ProcessHome>(r->sftp->known_hosts());
    r->port = r->sftp->port;
    r->mode = "sftp";
    r->remote_base = r->disk_base = r->sftp->root;
    return r;
  }
  using ftp_servers::ServerKind;
  const ServerKind kind = k == LinkServer::vsftpd    ? ServerKind::Vsftpd
                          : k == LinkServer::proftpd ? ServerKind::Proftpd
                          : k == LinkServer::pureftpd ? ServerKind::Pureftpd
                                                : ServerKind::Pyftpdlib;
  r->ftp = std::make_unique<ftp_servers::FtpServer>(ftp_servers::Options{.kind = kind});
  ::setenv("SSL_CERT_FILE", r->ftp->ca_file().c_str(), 1);
  r->port = r->ftp->port;
  r->mode = "plain";
  r->remote_base = r->ftp->remote_base;
  r->disk_base = r->ftp->root;
  return r;
}

std::string join(const std::string& a, const std::string& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// A shoot beside a folder outside it, with the links of one case in one of its folders.
struct Tree {
  std::string shoot;       // the shoot's name in the base folder
  std::string link_dir;    // the folder holding the links, relative to the shoot ("" for itself)
  std::string to_inside, to_outside, to_file_outside, dangling, to_parent;  // the links' names
  std::map<std::string, std::string> comes_down;  // what a download of the shoot gives, as SHA-256
};

Tree make_tree(const std::string& base, int seed) {
  static const char* names[] = {"rooms", "Étage 1", "a  b", "Salle à manger", "x", "100% vue (1)"};
  Tree t;
  t.shoot = "shoot " + std::to_string(seed);
  const std::string shoot = join(base, t.shoot);
  const int depth = 1 + seed % 3;
  const int at = seed % (depth + 1);
  std::string rel;
  std::vector<std::string> levels{""};
  for (int i = 0; i < depth; ++i) {
    rel = join(rel, names[(seed + i) % 6]);
    levels.push_back(rel);
  }
  fs::create_directories(join(shoot, rel));
  fs::create_directories(join(shoot, "kept/inner"));
  auto put = [&](const std::string& r, const std::string& data) {
    write_file(join(shoot, r), data);
    t.comes_down[r] = digest(data);
  };
  for (size_t i = 0; i < levels.size(); ++i)
    put(join(levels[i], "IMG_" + std::to_string(1000 + seed * 10 + static_cast<int>(i)) + ".jpg"),
        filler(900 + i * 331 + seed, seed + static_cast<int>(i)));
  put("kept/a.jpg", filler(1'500, seed + 20));
  put("kept/inner/b.jpg", filler(2'500, seed + 21));
  const std::string outside = join(base, "elsewhere");
  fs::create_directories(join(outside, "deep"));
  write_file(join(outside, "secret.jpg"), "outside the shoot " + std::to_string(seed));
  write_file(join(outside, "deep/more.jpg"), filler(3'000, 99));

  t.link_dir = levels[at];
  std::string up;  // from the link folder back to the shoot
  for (int i = 0; i < at; ++i) up += "../";
  const std::string tag = seed % 2 ? " " + std::to_string(seed) : "";
  t.to_inside = "link to kept" + tag;
  t.to_outside = "out" + tag;
  t.to_file_outside = "out" + tag + ".jpg";
  t.dangling = "dangling" + tag + ".jpg";
  t.to_parent = "up" + tag;
  const std::string dir = join(shoot, t.link_dir);
  fs::create_directory_symlink(up + "kept", join(dir, t.to_inside));
  fs::create_directory_symlink(up + "../elsewhere", join(dir, t.to_outside));
  fs::create_symlink(up + "../elsewhere/secret.jpg", join(dir, t.to_file_outside));
  fs::create_symlink("nothere-" + std::to_string(seed), join(dir, t.dangling));
  fs::create_directory_symlink("..", join(dir, t.to_parent));
  // the link to a folder inside comes down as a copy of it
  t.comes_down[join(join(t.link_dir, t.to_inside), "a.jpg")] = t.comes_down["kept/a.jpg"];
  t.comes_down[join(join(t.link_dir, t.to_inside), "inner/b.jpg")] = t.comes_down["kept/inner/b.jpg"];
  servers::must_run({"chown", "-hR", servers::kUser, shoot, outside});
  servers::must_run({"chmod", "-R", "a+rwX", shoot, outside});
  return t;
}

Json listing_of(const Answer& a) { return a.value_text.empty() ? a.value : Json::parse(a.value_text); }

struct Row {
  const char* name;
  LinkServer kind;
  // MLSD of pyftpdlib and proftpd leaves out a link it cannot follow: the server's own
  // listing does not hold it
  bool lists_dangling = true;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"vsftpd", LinkServer::vsftpd},
    {"proftpd", LinkServer::proftpd, false},
    {"pure_ftpd", LinkServer::pureftpd},
    {"pyftpdlib", LinkServer::pyftpdlib, false},
    {"OpenSSH_sftp", LinkServer::openssh},
    {"proftpd_mod_sftp", LinkServer::proftpd_sftp},
    {"dropbear", LinkServer::dropbear},
};

class LinkMatrix : public ::testing::TestWithParam<Row> {};

}  // namespace link_matrix

using namespace link_matrix;

TEST_P(LinkMatrix, LinksAreListedFollowedOnlyWithinAndDeletedAsThemselves) {
  const Row row = GetParam();
  auto srv = start(row.kind);
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv->port, srv->mode)).value, "Connected successfully");
  for (int seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE("tree " + std::to_string(seed));
    Tree t = make_tree(srv->disk_base, seed);
    const std::string shoot_disk = join(srv->disk_base, t.shoot), shoot_remote = join(srv->remote_base, t.shoot);
    const auto outside_before = tree_of(srv->disk_base, t.shoot);
    const auto shoot_before = tree_of(shoot_disk);

    // Every entry is listed: a link that leads somewhere as what it leads to, the others as
    // the file each is, under its own name.
    auto listed = core.call("list_ftp_files", {{"path", join(shoot_remote, t.link_dir)}});
    ASSERT_TRUE(listed.ok) << listed.error;
    std::map<std::string, Json> by_name;
    for (const auto& e : listing_of(listed)) by_name[e["name"].get<std::string>()] = e;
    std::set<std::string> on_disk, shown;
    for (const auto& e : fs::directory_iterator(join(shoot_disk, t.link_dir))) on_disk.insert(e.path().filename());
    for (const auto& [name, e] : by_name) shown.insert(name);
    if (!row.lists_dangling) on_disk.erase(t.dangling);
    EXPECT_EQ(shown, on_disk) << listing_of(listed).dump();
    EXPECT_EQ(by_name[t.to_inside]["is_dir"], true);
    EXPECT_EQ(by_name[t.to_file_outside]["is_dir"], false);
    if (row.lists_dangling) {
      EXPECT_EQ(by_name[t.dangling]["is_dir"], false);
    }

    // A download of the shoot: what lies within it, a link to a folder inside as a copy;
    // nothing from outside, no loop, nothing outside the chosen local folder.
    TempDir local;
    auto d = core.call("ftp_download", {{"remotePath", shoot_remote}, {"localTargetDir", local.path()},
                                        {"isDir", true}, {"speedLimitMbps", 0}});
    ASSERT_EQ(d.value, "Download successful") << d.error;
    EXPECT_EQ(files_below(local / t.shoot), t.comes_down);
    EXPECT_EQ(tree_of(local.path()).count(t.shoot), 1u);
    for (const auto& [rel, what] : tree_of(local.path()))
      EXPECT_TRUE(rel == t.shoot || rel.rfind(t.shoot + "/", 0) == 0) << rel;
    EXPECT_EQ(tree_of(shoot_disk), shoot_before);

    // Each link deleted as the page shows it goes itself; what it leads to stays.
    const std::string links_remote = join(shoot_remote, t.link_dir), links_disk = join(shoot_disk, t.link_dir);
    for (const auto& [name, dir] : std::vector<std::pair<std::string, bool>>{
             {t.to_inside, true}, {t.to_outside, true}, {t.to_file_outside, false}, {t.dangling, false},
             {t.to_parent, true}}) {
      SCOPED_TRACE(name);
      auto del = core.call("ftp_delete", {{"path", join(links_remote, name)}, {"isDir", dir}});
      EXPECT_EQ(del.value, "Item deleted") << del.error;
      EXPECT_FALSE(fs::exists(fs::symlink_status(join(links_disk, name))));
      auto now = tree_of(shoot_disk);
      auto want = shoot_before;
      for (auto it = want.begin(); it != want.end();)
        it = it->second.rfind("-> ", 0) == 0 && !fs::exists(fs::symlink_status(join(shoot_disk, it->first)))
                 ? want.erase(it)
                 : std::next(it);
      EXPECT_EQ(now, want);
      EXPECT_EQ(tree_of(srv->disk_base, t.shoot), outside_before);
    }
    fs::remove_all(shoot_disk);

    // The whole shoot deleted with its links: it goes, and nothing else.
    t = make_tree(srv->disk_base, seed);
    auto whole = core.call("ftp_delete", {{"path", shoot_remote}, {"isDir", true}});
    EXPECT_EQ(whole.value, "Item deleted") << whole.error << "\n" << (srv->ftp ? srv->ftp->log() : "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(shoot_disk)));
    EXPECT_EQ(tree_of(srv->disk_base, t.shoot), outside_before);
    fs::remove_all(shoot_disk);
    fs::remove_all(join(srv->disk_base, "elsewhere"));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, LinkMatrix, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Another process swaps the download's local folder, or a folder inside it, for a link to
// elsewhere once the first file has landed: every later file still lands in the folder the
// download made, and nothing appears where the link leads.
TEST(LocalSwap, AFolderSwappedForALinkMidDownloadLeadsNothingOutside) {
  for (LinkServer kind : {LinkServer::vsftpd, LinkServer::openssh}) {
    for (const std::string swapped : {"", "sub"}) {
      SCOPED_TRACE(std::string(kind == LinkServer::vsftpd ? "vsftpd" : "sftp") + " swapping [" + swapped + "]");
      auto srv = start(kind);
      const std::string shoot = join(srv->disk_base, "shoot");
      std::map<std::string, std::string> want;
      for (int i = 0; i < 6; ++i) {
        const std::string rel = (i < 2 ? "" : "sub/") + std::string("f") + std::to_string(i) + ".jpg";
        const std::string data = filler(120'000, i);
        fs::create_directories(fs::path(join(shoot, rel)).parent_path());
        write_file(join(shoot, rel), data);
        want[rel] = digest(data);
      }
      servers::must_run({"chown", "-R", servers::kUser, shoot});
      TempDir local, elsewhere;
      InProcessCore core;
      ASSERT_EQ(core.call("connect_ftp", connect_args(srv->port, srv->mode)).value, "Connected successfully");
      auto running = std::async(std::launch::async, [&] {
        return core.call("ftp_download", {{"remotePath", join(srv->remote_base, "shoot")},
                                          {"localTargetDir", local.path()}, {"isDir", true}, {"speedLimitMbps", 2}});
      });
      const std::string first = swapped.empty() ? local / "shoot/f0.jpg" : local / "shoot/sub/f2.jpg";
      ASSERT_TRUE(wait_until([&] { return fs::exists(first); }, 60s));
      const std::string victim = join(local / "shoot", swapped);
      const std::string moved = local / "moved";
      fs::rename(victim, moved);
      fs::create_directory_symlink(elsewhere.path(), victim);
      auto d = running.get();
      EXPECT_EQ(d.value, "Download successful") << d.error;
      EXPECT_TRUE(tree_of(elsewhere.path()).empty());
      // every file landed in the folders the download made, moved or not
      std::map<std::string, std::string> got = files_below(moved);
      if (!swapped.empty()) {
        std::map<std::string, std::string> prefixed;
        for (const auto& [rel, sum] : got) prefixed["sub/" + rel] = sum;
        for (const auto& [rel, sum] : files_below(local / "shoot")) prefixed[rel] = sum;
        got = prefixed;
      }
      EXPECT_EQ(got, want);
    }
  }
}

// A folder of many links (to files, to folders, to nowhere, to a link, to each other) lists
// each as what it leads to, or as the file the link is, however the server is asked them.
TEST(ManyLinks, EachIsListedAsWhatItLeadsTo) {
  for (LinkServer kind : {LinkServer::openssh, LinkServer::proftpd_sftp, LinkServer::vsftpd, LinkServer::proftpd}) {
    auto srv = start(kind);
    SCOPED_TRACE(srv->mode + " " + std::to_string(static_cast<int>(kind)));
    const std::string base = join(srv->disk_base, "many");
    fs::create_directories(join(base, "targets"));
    fs::create_directories(join(base, "links"));
    std::map<std::string, std::pair<bool, uint64_t>> want;  // name -> (is a folder, size)
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(i);
      const std::string link = join(base, "links/L" + n);
      if (i % 3 == 0) {
        write_file(join(base, "targets/f" + n), filler(static_cast<size_t>(i) * 7 + 1, i));
        fs::create_symlink("../targets/f" + n, link);
        want["L" + n] = {false, static_cast<uint64_t>(i) * 7 + 1};
      } else if (i % 3 == 1) {
        fs::create_directories(join(base, "targets/d" + n));
        fs::create_directory_symlink("../targets/d" + n, link);
        want["L" + n] = {true, 0};
      } else {
        fs::create_symlink("../targets/none" + n, link);
        want["L" + n] = {false, ("../targets/none" + n).size()};
      }
    }
    // a link to a link, and two links to each other
    fs::create_symlink("L0", join(base, "links/chain"));
    want["chain"] = want["L0"];
    fs::create_symlink("loopB", join(base, "links/loopA"));
    fs::create_symlink("loopA", join(base, "links/loopB"));
    want["loopA"] = {false, 5};
    want["loopB"] = {false, 5};
    servers::must_run({"chown", "-hR", servers::kUser, base});
    InProcessCore core;
    ASSERT_EQ(core.call("connect_ftp", connect_args(srv->port, srv->mode)).value, "Connected successfully");
    auto listed = core.call("list_ftp_files", {{"path", join(srv->remote_base, "many/links")}});
    ASSERT_TRUE(listed.ok) << listed.error;
    std::map<std::string, std::pair<bool, uint64_t>> got;
    for (const auto& e : listing_of(listed))
      got[e["name"].get<std::string>()] = {e["is_dir"].get<bool>(), e["size"].get<uint64_t>()};
    // proftpd's MLSD leaves out a link it cannot follow
    if (kind == LinkServer::proftpd)
      for (auto it = want.begin(); it != want.end();) it = got.count(it->first) ? std::next(it) : want.erase(it);
    for (auto& [name, w] : want)
      if (w.first) w.second = 0;
    for (auto& [name, g] : got)
      if (g.first) g.second = 0;
    EXPECT_EQ(got, want);
    fs::remove_all(base);
  }
}

// A tree of more folders than the process may hold open comes down whole: no descriptor is
// kept for a folder once the walk has left it.
TEST(LocalFolders, MoreFoldersThanOpenDescriptorsComeDown) {
  auto srv = start(LinkServer::vsftpd);
  const std::string tree = join(srv->disk_base, "tree");
  std::map<std::string, std::string> want;
  for (int i = 0; i < 150; ++i) {
    const std::string rel = "d" + std::to_string(i) + "/inner/f.jpg";
    fs::create_directories(fs::path(join(tree, rel)).parent_path());
    write_file(join(tree, rel), filler(100 + static_cast<size_t>(i), i));
    want[rel] = digest(filler(100 + static_cast<size_t>(i), i));
  }
  servers::must_run({"chown", "-R", servers::kUser, tree});
  TempDir local;
  auto r = run_program({"prlimit", "--nofile=64:64", LF_INVOKE_PATH, "connect_ftp",
                        connect_args(srv->port, srv->mode).dump(), "ftp_download",
                        Json{{"remotePath", "/tree"}, {"localTargetDir", local.path()}, {"isDir", true},
                             {"speedLimitMbps", 0}}.dump()});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 2u) << r.out << r.err;
  EXPECT_EQ(a[1], "\"Download successful\"");
  EXPECT_EQ(files_below(local / "tree"), want);
}
