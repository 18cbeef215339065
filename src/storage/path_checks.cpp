#include "storage/path_checks.hpp"

#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"

namespace lf::storage {
namespace {

constexpr const char* kRoots[] = {"/Users", "/Volumes", "/System", "/Library", "/Applications", "/Network",
                                  "/home",  "/private", "/opt",    "/usr",     "/bin",          "/sbin",
                                  "/etc",   "/var",     "/tmp",    "/mnt",     "/media"};
constexpr const char* kLinuxRoots[] = {"/boot", "/dev", "/proc", "/sys", "/run", "/srv", "/root", "/lib*",
                                       "/snap", "/lost+found"};
constexpr const char* kHomeFolders[] = {"Desktop", "Documents", "Downloads", "Pictures", "Movies",
                                        "Music",   "Library",   "Public",    "Videos",   "Templates"};
constexpr std::string_view kLibPattern = "/lib*";

// Components as the comparisons see them; the root is its own component "/".
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back("/");
    i = 1;
  }
  bool first = true;
  while (i <= p.size()) {
    size_t e = p.find('/', i);
    if (e == std::string_view::npos) e = p.size();
    const std::string_view c = p.substr(i, e - i);
    // A leading "." of a relative path counts; any other "." is no component.
    if (!c.empty() && (c != "." || (first && out.empty()))) out.push_back(c);
    if (!c.empty()) first = false;
    i = e + 1;
  }
  return out;
}

bool has_normal_component(std::string_view p) {
  for (auto c : components(p))
    if (c != "/" && c != "." && c != "..") return true;
  return false;
}

std::optional<std::string> canonical(const std::string& p) {
  if (p.find('\0') != std::string::npos) return std::nullopt;
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string s(r);
  std::free(r);
  return s;
}

// A top-level folder whose name begins with "lib" (/lib, /lib32, /lib64, /libx32, ...).
bool matches_lib(std::string_view p) {
  const auto c = components(p);
  return c.size() == 2 && c[0] == "/" && c[1].substr(0, 3) == "lib";
}

std::vector<std::string> user_names() {
  std::vector<std::string> names;
  if (const char* u = std::getenv("USER"); u && *u && std::string_view(u).find('/') == std::string_view::npos)
    names.emplace_back(u);
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name && *found->pw_name) {
    const std::string n = found->pw_name;
    if (names.empty() || names[0] != n) names.push_back(n);
  }
  return names;
}

// The folders named in the XDG user-dirs file ("$HOME/..." or absolute values only).
std::vector<std::string> xdg_user_dirs(const std::string& home) {
  std::string cfg;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') cfg = x;
  else cfg = home + "/.config";
  std::ifstream in(cfg + "/user-dirs.dirs");
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, 4, "XDG_") != 0) continue;
    const size_t eq = line.find('=', i);
    if (eq == std::string::npos || line.compare(eq - 4, 4, "_DIR") != 0) continue;
    if (eq + 1 >= line.size() || line[eq + 1] != '"') continue;
    std::string value;
    size_t k = eq + 2;
    for (; k < line.size() && line[k] != '"'; ++k) {
      if (line[k] == '\\' && k + 1 < line.size()) ++k;
      value += line[k];
    }
    if (k >= line.size()) continue;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      out.push_back(home + value.substr(5));
    else if (!value.empty() && value[0] == '/')
      out.push_back(value);
  }
  return out;
}

// Decodes one UTF-8 code point at s[i] (valid input), advancing i.
uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80 || i + 1 >= s.size()) return s[i++] & 0xFF;
  if (c < 0xE0) {
    uint32_t cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
    i += 2;
    return cp;
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    uint32_t cp = ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    i += 3;
    return cp;
  }
  i += 1;
  return 0xFFFD;
}

bool is_white(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::vector<std::string> protected_candidates() {
  std::vector<std::string> list(std::begin(kRoots), std::end(kRoots));
  list.insert(list.end(), std::begin(kLinuxRoots), std::end(kLinuxRoots));
  for (const auto& u : user_names()) {
    list.push_back("/media/" + u);
    list.push_back("/run/media/" + u);
  }
  const std::string home = home_dir();
  if (!home.empty()) {
    list.push_back(home);
    for (const char* sub : kHomeFolders) list.push_back(home + "/" + sub);
    for (auto& d : xdg_user_dirs(home)) list.push_back(std::move(d));
  }
  return list;
}

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool is_inside(std::string_view a, std::string_view b) {
  const auto ca = components(a), cb = components(b);
  if (cb.size() > ca.size()) return false;
  for (size_t i = 0; i < cb.size(); ++i)
    if (ca[i] != cb[i]) return false;
  return true;
}

bool is_protected(const std::string& path) {
  if (!has_normal_component(path)) return true;
  std::optional<std::optional<std::string>> resolved;  // resolved once, on first need
  for (const auto& cand : protected_candidates()) {
    if (!resolved) resolved = canonical(path);
    if (cand == kLibPattern) {
      if (matches_lib(path) || (*resolved && matches_lib(**resolved))) return true;
      continue;
    }
    if (same_path(path, cand)) return true;
    if (!*resolved) continue;
    const auto rc = canonical(cand);
    if (rc && same_path(**resolved, *rc)) return true;
  }
  return false;
}

Result<std::string> resolve_path(const std::string& given) {
  if (given.find('\0') != std::string::npos)
    return err("Could not resolve " + quote_path(given) + ": " + os_error_text(EINVAL));
  char* r = ::realpath(given.c_str(), nullptr);
  if (!r) return err("Could not resolve " + quote_path(given) + ": " + last_os_error());
  std::string s(r);
  std::free(r);
  return s;
}

std::string quote_path(std::string_view path) { return "\"" + lossy_utf8(path) + "\""; }

bool is_folder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool parent_path(std::string_view path, std::string* parent) {
  auto c = components(path);
  if (c.empty() || c.back() == "/") return false;
  c.pop_back();
  std::string out;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(c[i]);
  }
  *parent = out;
  return true;
}

bool is_blank(std::string_view s) {
  if (!is_valid_utf8(s)) return false;
  for (size_t i = 0; i < s.size();)
    if (!is_white(next_code_point(s, i))) return false;
  return true;
}

Status check_containment(const std::string& source, const std::string& trash) {
  if (same_path(source, trash)) return err("The Trash folder and the folder being emptied are the same folder.");
  if (is_inside(trash, source))
    return err("The Trash folder is inside the folder being emptied. Choose a Trash folder somewhere else.");
  if (is_inside(source, trash))
    return err("The folder being emptied is inside the Trash folder. Choose a Trash folder somewhere else.");
  return {};
}

// Entry names of a folder; entries the system fails to return end the listing quietly.
Result<std::vector<std::string>> list_folder(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return err("Could not read " + quote_path(dir) + ": " + last_os_error());
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

}  // namespace lf::storage
