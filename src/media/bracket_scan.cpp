#include "media/bracket_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/os_error.hpp"
#include "common/random_bytes.hpp"
#include "common/utf8.hpp"
#include "media/exif_times.hpp"
#include "media/sorter_paths.hpp"

namespace lf::media {
namespace {

uint64_t millis(const struct statx_timestamp& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<uint64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A file's inode, size, modification and change times to the nanosecond: another file put in its
// place, or the same file written again, changes it, even with its modification time set back
// (`cp -p`, sync tools), as no call sets the change time.
std::string stamp_text(uint64_t ino, uint64_t size, const struct timespec& modified, const struct timespec& changed) {
  char buf[128];
  char* p = std::to_chars(buf, buf + 20, ino).ptr;
  *p++ = ':';
  p = std::to_chars(p, p + 20, size).ptr;
  for (const struct timespec& t : {modified, changed}) {
    *p++ = ':';
    p = std::to_chars(p, p + 20, static_cast<int64_t>(t.tv_sec)).ptr;
    *p++ = '.';
    p = std::to_chars(p, p + 10, static_cast<int64_t>(t.tv_nsec)).ptr;
  }
  return std::string(buf, p);
}

struct timespec as_timespec(const struct statx_timestamp& t) {
  struct timespec ts{};
  ts.tv_sec = t.tv_sec;
  ts.tv_nsec = t.tv_nsec;
  return ts;
}

// Identity of a file's contents as far as the EXIF reader cares: same device, inode, size
// and modification time to the nanosecond means the same header bytes.
struct FileKey {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtime_s = 0;
  uint32_t mtime_ns = 0;
  bool operator==(const FileKey&) const = default;
};

bool file_key(const std::string& path, FileKey& k) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  k = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
       st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  return true;
}

// Index n/2 of the exposures sorted ascending (stable).
size_t primary_index(const std::vector<double>& exposures) {
  std::vector<size_t> order(exposures.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return exposures[a] < exposures[b]; });
  return order[order.size() / 2];
}

// Lower-cases the way the kinds are told apart: ASCII letters, and the Kelvin sign, the one
// non-ASCII character whose lower case is an ASCII letter.
std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x84 &&
        static_cast<unsigned char>(s[i + 2]) == 0xAA) {
      out += 'k';
      i += 2;
    } else {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
  }
  return out;
}

enum class FileKind { Other, Photo, Video };

FileKind kind_of(std::string_view raw_name) {
  const auto dot = raw_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return FileKind::Other;
  const auto ext_raw = raw_name.substr(dot + 1);
  if (!is_valid_utf8(ext_raw)) return FileKind::Other;
  const std::string ext = lower(ext_raw);
  static constexpr std::string_view kVideo[] = {"mp4", "mov", "avi", "mkv"};
  static constexpr std::string_view kPhoto[] = {"jpg", "jpeg", "arw", "cr2", "cr3", "nef", "dng"};
  for (auto v : kVideo)
    if (ext == v) return FileKind::Video;
  for (auto p : kPhoto)
    if (ext == p) return FileKind::Photo;
  return FileKind::Other;
}

AssetItem single_item(AssetType type, std::string path, std::string name, uint64_t modified, uint64_t created,
                      std::string stamp) {
  AssetItem a;
  a.id = new_asset_id();
  a.all_exposures.push_back(path);
  a.primary_path = std::move(path);
  a.room_label = "Unsorted";
  a.timestamp = modified / 1000;
  a.created = created / 1000;
  a.asset_type = type;
  a.name = std::move(name);
  a.primary_stamp = std::move(stamp);
  return a;
}

}  // namespace

std::string new_asset_id() {
  unsigned char b[16];
  if (!random_bytes(b, sizeof b)) throw std::runtime_error("no random bytes for an id");
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

std::vector<std::vector<size_t>> group_brackets(const std::vector<ImageEntry>& photos) {
  std::vector<std::vector<size_t>> stacks;
  if (photos.empty()) return stacks;
  stacks.push_back({0});
  for (size_t i = 1; i < photos.size(); ++i) {
    const ImageEntry& x = photos[i];
    const ImageEntry& p = photos[i - 1];
    double gap;
    if (x.capture != 0 && p.capture != 0) {
      gap = std::fabs(static_cast<double>(x.capture) - static_cast<double>(p.capture));
      if (gap > 80000) gap = 86400 - gap;  // the time of day passed midnight
    } else {
      gap = std::fabs(static_cast<double>(x.modified) - static_cast<double>(p.modified)) / 1000.0;
    }
    bool split = gap > std::min(p.exposure, 5.0) + x.exposure + 3.5;
    if (!split && x.exposure > 0 && x.exposure < 29) {
      // an exposure repeated within 15% means a new bracket has begun
      for (size_t j : stacks.back()) {
        const double e = photos[j].exposure;
        if (e > 0 && std::max(e, x.exposure) / std::min(e, x.exposure) < 1.15) {
          split = true;
          break;
        }
      }
    }
    if (!split && x.exposure <= 0 && gap > 2.0) split = true;
    if (split) stacks.push_back({i});
    else stacks.back().push_back(i);
  }
  return stacks;
}

std::string get_primary_exposure(const std::vector<std::string>& paths) {
  std::vector<double> e;
  e.reserve(paths.size());
  for (const auto& p : paths) e.push_back(read_exif_times(p).exposure);
  return paths[primary_index(e)];
}

Result<std::vector<AssetItem>> scan_dir_inner(const std::string& folder) {
  struct stat st{};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return err("Path is not a valid directory");
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return err(last_os_error());
  const int dfd = ::dirfd(dir);

  std::vector<AssetItem> items;
  std::vector<ImageEntry> annotated, photos;
  while (struct dirent* d = ::readdir(dir)) {
    const std::string raw = d->d_name;
    if (raw.empty() || raw[0] == '.') continue;
    const std::string name = lossy_utf8(raw);
    const std::string path = join_path(folder, name);

    uint64_t modified = 0, created = 0;
    struct statx sx{};
    const bool have_meta =
        ::statx(dfd, raw.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME,
                &sx) == 0;
    if (have_meta) {
      modified = millis(sx.stx_mtime);
      created = (sx.stx_mask & STATX_BTIME) ? millis(sx.stx_btime) : modified;
    }
    // The kind follows a link; the times are the entry's own.
    mode_t mode = have_meta ? sx.stx_mode : 0;
    struct stat target{};
    std::string stamp;
    if (!have_meta || S_ISLNK(mode)) {
      if (::fstatat(dfd, raw.c_str(), &target, 0) != 0) continue;  // broken link
      mode = target.st_mode;
      stamp = stamp_text(target.st_ino, static_cast<uint64_t>(target.st_size), target.st_mtim, target.st_ctim);
    } else {
      stamp = stamp_text(sx.stx_ino, sx.stx_size, as_timespec(sx.stx_mtime), as_timespec(sx.stx_ctime));
    }
    if (S_ISDIR(mode)) {
      items.push_back(
          single_item(AssetType::Folder, std::move(path), std::move(name), modified, created, std::move(stamp)));
      continue;
    }
    if (!S_ISREG(mode)) continue;
    const FileKind kind = kind_of(raw);
    if (kind == FileKind::Video) {
      items.push_back(
          single_item(AssetType::Video, std::move(path), std::move(name), modified, created, std::move(stamp)));
      continue;
    }
    if (kind != FileKind::Photo) continue;

    ImageEntry e;
    e.modified = modified;
    e.created = created;
    // Most names are UTF-8 already: the source is then the path, kept once.
    if (name != raw) e.source = join_path(folder, raw);
    e.path = std::move(path);
    e.stamp = std::move(stamp);
    // The entry's own statx is the identity before the read (a link's is its target's).
    FileKey before, after;
    bool keyed;
    if (have_meta && !S_ISLNK(sx.stx_mode) && (sx.stx_mask & (STATX_INO | STATX_SIZE)) == (STATX_INO | STATX_SIZE)) {
      before = {static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino, sx.stx_size,
                sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
      keyed = true;
    } else {
      keyed = file_key(e.readable(), before);
    }
    const ExifTimes t = read_exif_times(e.readable());
    e.exposure = t.exposure;
    e.capture = t.capture;
    e.steady = keyed && file_key(e.readable(), after) && before == after;
    const bool is_annotated = lower(name).find("_annotated.") != std::string::npos;
    e.name = std::move(name);
    if (is_annotated) annotated.push_back(std::move(e));
    else photos.push_back(std::move(e));
  }
  ::closedir(dir);

  std::stable_sort(photos.begin(), photos.end(), [](const ImageEntry& a, const ImageEntry& b) { return a.name < b.name; });
  const auto stacks = group_brackets(photos);
  items.reserve(items.size() + annotated.size() + stacks.size());
  for (auto& a : annotated)
    items.push_back(single_item(AssetType::Bracket, std::move(a.path), std::move(a.name), a.modified, a.created,
                                std::move(a.stamp)));
  annotated = {};

  std::vector<double> exposures;
  for (const auto& stack : stacks) {
    AssetItem a;
    a.id = new_asset_id();
    uint64_t earliest = UINT64_MAX;
    exposures.clear();
    for (size_t i : stack) {
      earliest = std::min(earliest, photos[i].created);
      // The exposure read while grouping stands when the file did not change during that read;
      // a file changed later in this scan is read anew by the next one.
      exposures.push_back(photos[i].steady ? photos[i].exposure : read_exif_times(photos[i].readable()).exposure);
    }
    const size_t primary = primary_index(exposures);
    a.primary_path = photos[stack[primary]].path;
    a.primary_stamp = std::move(photos[stack[primary]].stamp);
    a.room_label = "Unsorted";
    a.timestamp = photos[stack.back()].modified / 1000;
    a.created = earliest / 1000;
    a.asset_type = AssetType::Bracket;
    a.name = std::move(photos[stack.front()].name);
    // Each photo is in one stack only: its texts move into the item.
    a.all_exposures.reserve(stack.size());
    for (size_t i : stack) a.all_exposures.push_back(std::move(photos[i].path));
    items.push_back(std::move(a));
  }
  photos = {};
  std::stable_sort(items.begin(), items.end(),
                   [](const AssetItem& a, const AssetItem& b) { return a.timestamp < b.timestamp; });
  return items;
}

}  // namespace lf::media
