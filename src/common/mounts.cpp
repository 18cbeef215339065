/*
 * Finds the volumes mounted directly under the media folders. The mounted_volumes overload without
 * arguments joins two sources: read_mountinfo parses the mount table, mount_roots names the
 * folders, and the other overload filters the first by the second. Parents are matched by exact
 * text, so roots from the environment lose their trailing slashes first.
 */
#include "common/mounts.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace lf {
namespace {

// The size test keeps "/" from becoming empty.
std::string strip_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The mount table writes space, tab, newline and backslash as \ooo.
std::string unescape_mount_field(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space. The first digit ends at 3 so that the value
      // fits a byte (\377 is 255); other backslashes are copied as they stand.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::string current_user_name() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  // A return of 0 with found still null means the user has no entry.
  if (getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
  return {};
}

std::vector<std::string> mount_roots() {
  std::vector<std::string> roots;
  if (const char* env = std::getenv("LUMENFOLD_MOUNT_ROOTS")) {
    std::stringstream ss(env);
    for (std::string item; std::getline(ss, item, ':');)
      if (!item.empty()) roots.push_back(strip_trailing_slashes(item));
    // A variable that is set replaces the defaults even when empty, and can thus yield no roots.
    return roots;
  }
  const std::string user = current_user_name();
  if (!user.empty()) {
    roots.push_back("/media/" + user);
    roots.push_back("/run/media/" + user);
  }
  return roots;
}

std::vector<MountEntry> read_mountinfo(const std::string& path) {
  std::vector<MountEntry> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> f;
    for (std::string tok; ls >> tok;) f.push_back(tok);
    // id parent dev root mount-point options [optional...] - fstype source super-options
    auto dash = std::find(f.begin(), f.end(), "-");
    // The number of optional fields varies, so type and source are located from the dash, while
    // the mount point keeps index 4.
    if (f.size() < 5 || dash == f.end() || dash - f.begin() < 6) continue;
    MountEntry e;
    e.mount_point = unescape_mount_field(f[4]);
    if (dash + 1 != f.end()) e.fstype = *(dash + 1);
    if (dash + 1 != f.end() && dash + 2 != f.end()) e.source = unescape_mount_field(*(dash + 2));
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MountEntry> mounted_volumes(const std::vector<MountEntry>& table, const std::vector<std::string>& roots) {
  std::vector<MountEntry> out;
  for (const auto& m : table) {
    const std::string& mp = m.mount_point;
    const size_t slash = mp.rfind('/');
    // Skips "/" itself, which has no name after its slash.
    if (slash == std::string::npos || slash + 1 >= mp.size()) continue;
    // /media/ann/USB has the parent /media/ann; a mount at /media/ann/USB/x has /media/ann/USB,
    // which is normally no root.
    const std::string parent = slash == 0 ? "/" : mp.substr(0, slash);
    if (std::find(roots.begin(), roots.end(), parent) == roots.end()) continue;
    auto same = std::find_if(out.begin(), out.end(), [&](const MountEntry& e) { return e.mount_point == mp; });
    if (same != out.end()) *same = m;  // stacked on one point: the last one is what is seen
    else out.push_back(m);
  }
  return out;
}

std::vector<MountEntry> mounted_volumes() { return mounted_volumes(read_mountinfo(), mount_roots()); }

}  // namespace lf
