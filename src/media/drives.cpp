/*
 * Lists mounted volumes and folder contents for the import browser, tests a folder tree for
 * visible files, and ejects a drive. No state is kept here between calls. System calls get paths
 * as raw bytes, while the listings carry names and paths passed through lossy_utf8. Ejecting looks
 * the path up among the mounted volumes, unmounts its device, then powers off the whole disk that
 * holds it.
 */
#include "media/drives.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/paths.hpp"
#include "common/utf8.hpp"
#include "media/ffmpeg_runner.hpp"

namespace lf::media {

namespace {

// Mount points are compared as exact text, so "/media/usb//" must become "/media/usb"; the size
// test keeps "/" itself from becoming empty.
std::string strip_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool hidden_volume_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return true;
  if (name.size() >= 9 && name.compare(0, 9, "com.apple") == 0) return true;
  return name == "Macintosh HD";
}

// The whole disk holding a partition (sdb1 -> sdb), from sysfs; the device itself otherwise.
std::string whole_disk(const std::string& device) {
  char resolved[PATH_MAX];
  // Resolves links first, since sysfs lists devices by kernel name; a path that cannot be resolved
  // is used as given.
  std::string dev = ::realpath(device.c_str(), resolved) ? std::string(resolved) : device;
  const std::string name = last_component(dev);
  const std::string sys = "/sys/class/block/" + name;
  struct stat st;
  if (::stat((sys + "/partition").c_str(), &st) != 0) return dev;
  char parent[PATH_MAX];
  // The class entry is a link into the device tree, where a partition's directory lies inside its
  // disk's: "/sys/class/block/sdb1/.." resolves to a path ending in "sdb", giving "/dev/sdb".
  if (!::realpath((sys + "/..").c_str(), parent)) return dev;
  return "/dev/" + last_component(parent);
}

}  // namespace

std::vector<std::string> get_connected_drives() {
  std::vector<std::string> drives;
  for (const auto& m : mounted_volumes())
    if (!hidden_volume_name(last_component(m.mount_point))) drives.push_back(lossy_utf8(m.mount_point));
  if (drives.empty()) drives.push_back("/");
  return drives;
}

Json to_json(const DirEntry& e) {
  Json j = Json::object();
  j["name"] = e.name;
  j["path"] = e.path;
  j["is_dir"] = e.is_dir;
  j["modified_at"] = e.modified_at ? Json(*e.modified_at) : Json(nullptr);
  return j;
}

std::vector<DirEntry> read_directory(const std::string& path) {
  std::vector<DirEntry> out;
  DIR* d = ::opendir(path.c_str());
  if (!d) return out;
  while (dirent* de = ::readdir(d)) {
    const std::string name = de->d_name;
    if (name.empty() || name[0] == '.') continue;  // also "." and ".."
    const std::string full = join(path, name);
    DirEntry e;
    e.name = lossy_utf8(name);
    e.path = lossy_utf8(full);
    struct stat st;
    // A link counts as a folder when its target is one; a broken link stays listed as a
    // non-folder, and modified_at is the link's own time.
    const bool have = ::lstat(full.c_str(), &st) == 0;
    if (have && !S_ISLNK(st.st_mode)) {
      e.is_dir = S_ISDIR(st.st_mode);
    } else {
      struct stat target;
      e.is_dir = ::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    // Whole seconds; a time before 1970 would wrap to a huge unsigned value, so it stays unset.
    if (have && st.st_mtim.tv_sec >= 0) e.modified_at = static_cast<uint64_t>(st.st_mtim.tv_sec);
    out.push_back(std::move(e));
  }
  ::closedir(d);
  std::stable_sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.name < b.name;  // byte order
  });
  return out;
}

bool check_directory_has_files(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Inode numbers are unique only within one file system, hence the pair with the device. The
  // start folder is entered too, so a link back to it is not walked again.
  std::set<std::pair<dev_t, ino_t>> walked{{st.st_dev, st.st_ino}};
  std::vector<std::string> stack{path};
  while (!stack.empty()) {
    const std::string dir = std::move(stack.back());
    stack.pop_back();
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (dirent* de = ::readdir(d)) {
      const std::string name = de->d_name;
      if (name == "." || name == "..") continue;
      const std::string full = join(dir, name);
      struct stat es;
      if (::stat(full.c_str(), &es) != 0) continue;
      if (S_ISREG(es.st_mode)) {
        // The dot test covers files only: folders with a leading dot are still walked.
        if (name[0] != '.') {
          ::closedir(d);
          return true;
        }
      } else if (S_ISDIR(es.st_mode)) {
        if (walked.insert({es.st_dev, es.st_ino}).second) stack.push_back(full);
      }
    }
    ::closedir(d);
  }
  return false;
}

Status eject_drive(const std::string& drive_path) {
  const std::string wanted = strip_trailing_slashes(drive_path);
  std::optional<MountEntry> mount;
  for (const auto& m : mounted_volumes())
    if (m.mount_point == wanted) mount = m;
  if (!mount) return err("Not a mounted removable drive: " + lossy_utf8(drive_path));
  if (mount->source.rfind("/dev/", 0) != 0)
    return err("The drive at " + lossy_utf8(drive_path) + " has no block device to eject");

  auto step = [](const std::vector<std::string>& args) -> Status {
    auto run = run_process("udisksctl", args);
    if (!run) return err("Failed to execute udisksctl: " + run.error());
    if (run->exit_code != 0) return err(run->err);
    return {};
  };
  // A failed unmount, such as on a busy drive, ends here, so the disk is not powered off with this
  // volume still mounted.
  if (auto s = step({"unmount", "--no-user-interaction", "-b", mount->source}); !s) return s;
  return step({"power-off", "--no-user-interaction", "-b", whole_disk(mount->source)});
}

}  // namespace lf::media
