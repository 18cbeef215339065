// Small helpers the storage tests share: file times, immutable files, a second volume.
#pragma once
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/test_support.hpp"

namespace lf::test {

inline void set_mtime(const std::string& path, int64_t secs) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = secs;
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Sets the mtime of a whole tree, innermost first so the folders keep theirs.
inline void set_tree_mtime(const std::string& root, int64_t secs) {
  namespace fs = std::filesystem;
  std::vector<std::string> all;
  for (auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path().string());
  for (auto it = all.rbegin(); it != all.rend(); ++it) set_mtime(*it, secs);
  set_mtime(root, secs);
}

// chattr +i / -i; false when the file system or the caller cannot do it.
inline bool set_immutable(const std::string& path, bool on) {
  return run_program({"chattr", on ? "+i" : "-i", path}).status == 0;
}

// Removes the immutable flag again however the test ends.
struct Immutable {
  std::string path;
  bool ok;
  explicit Immutable(std::string p) : path(std::move(p)), ok(set_immutable(path, true)) {}
  ~Immutable() {
    if (ok) set_immutable(path, false);
  }
};

inline uint64_t device_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
}

// A fresh folder on /dev/shm, a volume other than the one holding /tmp.
class ShmDir {
 public:
  ShmDir() {
    char tmpl[] = "/dev/shm/lf-test-XXXXXX";
    if (::mkdtemp(tmpl)) path_ = tmpl;
  }
  ~ShmDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  bool usable() const { return !path_.empty() && device_of(path_) != device_of("/tmp"); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& n) const { return path_ + "/" + n; }

 private:
  std::string path_;
};

}  // namespace lf::test
