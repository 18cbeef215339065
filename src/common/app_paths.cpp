#include "common/app_paths.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/os_error.hpp"

namespace lf {

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

Result<std::string> config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = home_dir();
    if (home.empty()) return err("No home folder could be determined");
    base = home + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + kAppIdentifier;
}

Status create_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return os_err(ENOENT);
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return os_err(errno);
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return os_err(errno);
  if (!S_ISDIR(st.st_mode)) return os_err(ENOTDIR);
  return {};
}

Result<std::string> ensure_config_dir() {
  auto dir = config_dir();
  if (!dir) return dir;
  const auto slash = dir->find_last_of('/');
  if (slash > 0) {
    auto parent = create_dirs(dir->substr(0, slash));
    if (!parent) return err(parent.error());
  }
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) return os_err(errno);
  struct stat st;
  if (::stat(dir->c_str(), &st) != 0) return os_err(errno);
  if (!S_ISDIR(st.st_mode)) return os_err(ENOTDIR);
  return dir;
}

std::string executable_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

Result<std::string> executable_dir() {
  const std::string exe = executable_path();
  if (exe.empty()) return os_err(errno);
  const auto slash = exe.find_last_of('/');
  if (slash == std::string::npos) return err("The executable's folder could not be determined");
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

// <prefix>/bin/<name> with <prefix>/share/lumenfold beside it.
static bool is_installed_program(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string dir = path.substr(0, slash);
  if (dir.size() < 4 || dir.compare(dir.size() - 4, 4, "/bin") != 0) return false;
  struct stat st;
  return ::stat((dir.substr(0, dir.size() - 4) + "/share/lumenfold").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string program_for_login(const std::string& installed) {
  const std::string exe = executable_path();
  if (is_installed_program(exe)) return exe;
  if (!installed.empty() && installed[0] == '/' && ::access(installed.c_str(), X_OK) == 0) return installed;
  return exe;
}

Result<std::string> resource_dir() {
  if (const char* over = std::getenv("LUMENFOLD_RESOURCE_DIR"); over && *over) return std::string(over);
  auto exe = executable_dir();
  if (!exe) return exe;
  const std::string& d = *exe;
  // The program in <prefix>/bin, the developer tool in <prefix>/libexec/lumenfold.
  for (std::string_view tail : {"/bin", "/libexec/lumenfold"}) {
    if (d.size() < tail.size() || d.compare(d.size() - tail.size(), tail.size(), tail) != 0) continue;
    const std::string installed = d.substr(0, d.size() - tail.size()) + "/share/lumenfold";
    struct stat st;
    if (::stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
  }
  return exe;
}

}  // namespace lf
