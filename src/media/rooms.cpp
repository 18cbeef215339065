/*
 * Turns a room label into a folder inside a shoot and reads those folders into labelled assets.
 * resolve_room_dir holds the mapping and room_folders applies it to kRooms in order.
 * scan_sorted_shoot walks that list, passes over folders that are absent or already read, and
 * stamps each item with its room. Nothing is cached: each call lists the disk again, so a renamed
 * room folder is picked up by the next one.
 */
#include "media/rooms.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "common/utf8.hpp"
#include "media/bracket_scan.hpp"
#include "media/sorter_paths.hpp"

namespace lf::media {
namespace {

bool is_dir(const std::string& p) {
  struct stat st{};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Bytes outside A to Z stay as they are, so multi-byte UTF-8 sequences survive.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

std::optional<std::string> find_existing_folder_with_suffix(const std::string& folder, std::string_view suffix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (struct dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    // The suffix match is case-sensitive.
    if (name == "." || name == ".." || !name.ends_with(suffix) || !is_valid_utf8(name)) continue;
    const std::string path = join_path(folder, name);
    // A plain file with a matching name does not end the search.
    if (is_dir(path)) {
      found = path;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string resolve_room_dir(const std::string& shoot, std::string_view room) {
  // An existing folder with the suffix wins; otherwise the plain name is answered, whether or not
  // it exists.
  auto suffixed = [&](std::string_view suffix, std::string_view plain) {
    auto f = find_existing_folder_with_suffix(shoot, suffix);
    return f ? *f : join_path(shoot, plain);
  };
  if (room == "Extras") return suffixed("_Extras", "Extras");
  if (room == "Videos") return suffixed("_Videos", "Videos");
  if (room == "Aerials") return suffixed("_Aerials", "Aerials");
  if (room == "Sun Cover") return suffixed("sunCover", "sunCover");
  if (room == "Reference") return suffixed("reference", "reference");
  // With an existing "Lake_Videos" this gives "Lake_Videos/Aerials"; the inner name gets no suffix
  // search.
  if (room == "Aerial Videos") return join_path(resolve_room_dir(shoot, "Videos"), "Aerials");
  if (room == "Fizz1" || room == "Fizz2" || room == "Fizz3")
    return join_path(resolve_room_dir(shoot, "Videos"), lower_ascii(room));
  return shoot;
}

std::vector<std::pair<std::string, std::string>> room_folders(const std::string& shoot) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(kRooms.size());
  for (auto room : kRooms) out.emplace_back(std::string(room), resolve_room_dir(shoot, room));
  return out;
}

Result<std::vector<AssetItem>> scan_sorted_shoot(const std::string& shoot) {
  if (!is_dir(shoot)) return err("MISSING_SHOOT");
  std::vector<AssetItem> out;
  std::vector<std::string> read;
  for (const auto& [room, folder] : room_folders(shoot)) {
    if (!is_dir(folder)) continue;
    bool seen = false;
    // A folder reached under two labels is listed once, for the earlier room.
    for (const auto& r : read) seen = seen || same_path(r, folder);
    if (seen) continue;
    read.push_back(folder);
    auto items = scan_dir_inner(folder);
    // One unreadable room fails the whole scan; no partial list is answered.
    if (!items) return err(items.error());
    out.reserve(out.size() + items->size());
    for (auto& item : *items) {
      if (item.asset_type == AssetType::Folder) continue;
      item.room_label = room;
      out.push_back(std::move(item));
    }
  }
  return out;
}

}  // namespace lf::media
