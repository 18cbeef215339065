#include "storage/dir_stats.hpp"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "common/saturating.hpp"
#include "storage/path_checks.hpp"
#include "storage/trash_record.hpp"

namespace lf::storage {
namespace {

bool is_record_name(const char* n) {
  return std::strcmp(n, kRecordName) == 0 || std::strcmp(n, kRecordTmpName) == 0;
}

void newer(std::optional<int64_t>& best, const struct stat& st) {
  const int64_t t = st.st_mtim.tv_sec;
  if (!best || t > *best) best = t;
}

}  // namespace

Json to_json(const DirectoryStats& s) {
  Json j;
  j["path"] = s.path;
  j["exists"] = s.exists;
  j["sizeBytes"] = s.size_bytes;
  j["fileCount"] = s.file_count;
  j["diskTotalBytes"] = s.disk_total_bytes;
  j["diskFreeBytes"] = s.disk_free_bytes;
  j["volumeId"] = s.volume_id;
  return j;
}

TreeTotals measure_tree(const std::string& path, bool with_mtime) {
  TreeTotals t;
  if (path.find('\0') != std::string::npos) return t;
  if (with_mtime) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) newer(t.newest_mtime, st);
  }
  std::vector<std::string> stack{path};
  bool top = true;
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    // Only the given path may be a link to a folder; below it links are never entered.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
    top = false;
    if (fd < 0) continue;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      continue;
    }
    while (dirent* e = ::readdir(d)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      struct stat st;
      bool have_stat = false;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // type unknown: skipped
        have_stat = true;
        is_dir = S_ISDIR(st.st_mode);
      }
      if (is_dir) {
        if (with_mtime && (have_stat || ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0)) newer(t.newest_mtime, st);
        stack.push_back(dir + "/" + n);
        continue;
      }
      if (!have_stat) have_stat = ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (with_mtime && have_stat) newer(t.newest_mtime, st);
      if (is_record_name(n)) continue;
      t.count = sat_add(t.count, 1);
      if (have_stat) t.bytes = sat_add(t.bytes, static_cast<uint64_t>(st.st_size));
    }
    ::closedir(d);
  }
  return t;
}

VolumeSpace volume_space(const std::string& path) {
  VolumeSpace v;
  if (path.find('\0') != std::string::npos) return v;
  struct statvfs s;
  if (::statvfs(path.c_str(), &s) != 0) return v;
  v.total = sat_mul(s.f_frsize, s.f_blocks);
  v.free = sat_mul(s.f_frsize, s.f_bavail);
  return v;
}

std::string volume_id(const std::string& path) {
  if (path.find('\0') != std::string::npos) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(static_cast<uint64_t>(st.st_dev));
}

DirectoryStats directory_stats(const std::string& path) {
  DirectoryStats s;
  s.path = path;
  std::string where;
  if (is_folder(path)) {
    s.exists = true;
    const TreeTotals t = measure_tree(path);
    s.size_bytes = t.bytes;
    s.file_count = t.count;
    where = path;
  } else {
    std::string parent;
    struct stat st;
    if (!parent_path(path, &parent) || parent.find('\0') != std::string::npos ||
        ::stat(parent.c_str(), &st) != 0)
      return s;
    where = parent;
  }
  const VolumeSpace v = volume_space(where);
  s.disk_total_bytes = v.total;
  s.disk_free_bytes = v.free;
  s.volume_id = volume_id(where);
  return s;
}

}  // namespace lf::storage
