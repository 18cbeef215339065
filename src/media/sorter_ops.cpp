/*
 * Carries out the sorter's changes on disk: committing stacks into room folders, moving files
 * between rooms or back to unsorted, renaming and deleting. The moving commands share move_file,
 * which renames without replacing, copies across volumes and answers the path where the file
 * really landed. Leftovers of interrupted copies are swept from a target folder before files go
 * into it. The loops over several files are not transactions: what was done before a failure stays
 * done, and a commit reports it in its outcome.
 */
#include "media/sorter_ops.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "common/app_paths.hpp"
#include "common/move_noreplace.hpp"
#include "common/os_error.hpp"
#include "common/staged_entry.hpp"
#include "common/utf8.hpp"
#include "media/rooms.hpp"
#include "media/sorter_paths.hpp"

namespace lf::media {
namespace {

// Follows links, so a link whose target is gone counts as absent.
bool exists(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_dir(const std::string& p) {
  struct stat st{};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The same directory entry or hard link: a move onto it would be a move onto itself.
bool same_file(const std::string& a, const std::string& b) {
  // lstat looks at the entries themselves: a symlink and the file it points to are two different
  // files here.
  struct stat sa{}, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The next free name in `folder`, or the "Copy failed: " error of a search that gave up.
Result<std::string> free_name(const std::string& folder, const std::string& name) {
  if (auto p = unique_dest_path(folder, name)) return *p;
  return err(ErrKind::exists, "Copy failed: " + no_free_name_text(folder, name));
}

// The next free name beside a taken destination.
Result<std::string> free_beside(const std::string& dst) {
  return free_name(parent_path(dst).value_or(""), last_component(dst).value_or(dst));
}

Status ensure_dir(const std::string& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) return {};
  return create_dirs(dir);
}

// A durable copy to `destination` or the next free name beside it.
Result<std::string> copy_to_free_name(const std::string& from, const std::string& destination) {
  // The copy itself reports a taken name as EEXIST, so a name claimed by someone else between the
  // search and the copy only costs another round. The count bounds the loop when names keep being
  // taken.
  std::string dst = destination;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int rc = copy_file_durable(from, dst);
    if (rc == 0) return dst;
    if (rc != EEXIST) return err("Copy failed: " + os_error_text(rc));
    auto next = free_beside(dst);
    if (!next) return next.err();
    dst = std::move(next).value();
  }
  return err("Copy failed: " + os_error_text(EEXIST));
}

// Renames without replacing; the same file under its own name (or another letter case of it)
// is no clash.
Status rename_in_place(const std::string& from, const std::string& to) {
  int rc = rename_noreplace(from, to);
  // On a volume that ignores letter case, "IMG.jpg" to "img.jpg" finds itself in the way. The
  // replacing rename is used only once both names are known to be one file, so no other file can
  // be overwritten.
  if (rc == EEXIST && same_file(from, to)) rc = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (rc != 0) return err(os_error_text(rc));
  return {};
}

// The new file name for one old name and one given name.
Result<std::string> new_file_name(const std::string& given, const std::string& old_name, bool stack) {
  // Only the last component of the given name counts, so a name holding slashes cannot move the
  // file to another folder.
  const auto component = last_component(given);
  if (!component) return err("No new name provided");
  const NameParts g = split_name(lossy_utf8(*component));
  std::string ext = g.ext.value_or("");
  // The old extension fills in for a missing one: "Kitchen" for "IMG_1.CR3" becomes "Kitchen.CR3",
  // while "Kitchen.jpg" keeps its own.
  if (ext.empty()) ext = split_name(lossy_utf8(old_name)).ext.value_or("");
  if (stack || !ext.empty()) return g.stem + "." + ext;
  return g.stem;
}

}  // namespace

// Callers must use the answered path, since it differs from `destination` when that name was
// taken. Each round tries one name: a rename first, then a copy and unlink if the two paths lie on
// different volumes.
Result<std::string> move_file(const std::string& source, const std::string& destination) {
  std::string dst = destination;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int rc = rename_noreplace(source, dst);
    if (rc == 0) return dst;
    if (rc == EEXIST) {
      // Without this check a file moved onto itself would look like a clash and get a new name.
      if (same_file(source, dst)) {
        if (::rename(source.c_str(), dst.c_str()) != 0) return err("Copy failed: " + last_os_error());
        return dst;
      }
      auto next = free_beside(dst);
      if (!next) return next.err();
      dst = std::move(next).value();
      continue;
    }
    // Only a move between volumes copies; any other failure is the answer.
    if (rc != EXDEV) return err("Copy failed: " + os_error_text(rc));
    rc = copy_file_durable(source, dst);
    // The same bytes already there: a move that was cut short after its copy; finish it.
    if (rc == EEXIST && identical_files(source, dst)) rc = 0;
    if (rc == EEXIST) {
      auto next = free_beside(dst);
      if (!next) return next.err();
      dst = std::move(next).value();
      continue;
    }
    if (rc != 0) return err("Copy failed: " + os_error_text(rc));
    // The source goes only after the copy has succeeded. If the unlink fails both files remain,
    // and a repeated move finds the identical bytes and comes back to this step.
    if (::unlink(source.c_str()) != 0) return err("Delete failed: " + last_os_error());
    return dst;
  }
  return err("Copy failed: " + os_error_text(EEXIST));
}

CommitOutcome commit_sorted_stacks(const std::vector<AssetItem>& stacks, const std::string& output_folder,
                                   const std::vector<bool>& copies) {
  CommitOutcome out;
  // Hands back the outcome with the placements gathered so far, so the caller learns which files
  // have already moved.
  auto fail = [&out](std::string text) {
    out.status = err(std::move(text));
    return std::move(out);
  };
  // Every file is looked for before anything moves: one taken away meanwhile (an emptied Media
  // Source, a card folder deleted) is named, and nothing of the Sort is half done.
  std::vector<std::string> missing;
  std::set<std::string> looked;
  for (const auto& item : stacks)
    for (const auto& path : item.all_exposures) {
      struct stat st;
      // The set makes a path shared by several stacks count once in the message. Only ENOENT means
      // missing; another lstat error is left for the move to report.
      if (looked.insert(path).second && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) missing.push_back(path);
    }
  if (!missing.empty()) {
    const auto name = last_component(missing.front());
    std::string text = lossy_utf8(name ? *name : missing.front());
    // Three missing files read "a.jpg and 2 more files are", two read "a.jpg and 1 more file are",
    // one reads "a.jpg is".
    if (missing.size() > 1) text += " and " + std::to_string(missing.size() - 1) + (missing.size() == 2 ? " more file are" : " more files are");
    else text += " is";
    out.status = err(ErrKind::not_found, text + " no longer in the Media Source");
    return out;
  }
  if (auto s = ensure_dir(output_folder); !s) return fail(s.error());
  const auto rooms = room_folders(output_folder);
  struct Placed {
    std::string intended, actual;
  };
  // Keyed by source path, for files moved during this call. `intended` is the path asked for,
  // `actual` the one given, which differs after a name clash.
  std::unordered_map<std::string, Placed> placed;
  std::set<std::string> swept;
  for (size_t n = 0; n < stacks.size(); ++n) {
    const auto& item = stacks[n];
    // `copies` runs parallel to `stacks` and may be shorter; a stack without a flag is moved.
    const bool copy = n < copies.size() && copies[n];
    std::string folder = output_folder;
    // A label that matches no room leaves the stack in the output folder itself.
    for (const auto& [room, dir] : rooms)
      if (room == item.room_label) folder = dir;
    if (auto s = ensure_dir(folder); !s) return fail(s.error());
    // What a killed copy into this folder left under its hidden name goes first.
    if (swept.insert(folder).second) sweep_staging(folder);
    for (const auto& path : item.all_exposures) {
      const auto file_name = last_component(path);
      if (!file_name) continue;
      std::string target = lossy_utf8(*file_name);
      if (item.asset_type == AssetType::Video) {
        // The page's name for the clip, kept inside the room folder.
        if (auto n = last_component(item.name)) target = *n;
      }
      const std::string dest = join_path(folder, target);
      const auto it = placed.find(path);
      // Compared with the intended path, not the actual one: if "a.jpg" was taken and the file
      // landed under another name, a second request for "a.jpg" still finds it and makes no
      // duplicate.
      if (it != placed.end() && same_path(it->second.intended, dest)) {
        out.placed.push_back({item.id, path, it->second.actual, false});
        continue;
      }
      // A file moved earlier in this call is no longer at `path`, so its further copies are read
      // from where it landed. A flagged copy whose source has not moved reads `path` and leaves it
      // there.
      if (it != placed.end() || copy) {
        // a reel copy of a file already placed by an earlier commit is copied from its place
        auto copied = copy_to_free_name(it != placed.end() ? it->second.actual : path, dest);
        if (!copied) return fail(copied.error());
        out.placed.push_back({item.id, path, *copied, false});
        continue;
      }
      auto moved = move_file(path, dest);
      if (!moved) return fail(moved.error());
      // Copies are not recorded, because their source is still in place and a later stack may yet
      // move it.
      placed.emplace(path, Placed{dest, *moved});
      out.placed.push_back({item.id, path, *moved, true});
    }
  }
  return out;
}

Result<std::vector<std::string>> move_sorted_asset(const std::string& shoot_folder,
                                                   const std::vector<std::string>& files,
                                                   const std::string& target_room) {
  if (!is_dir(shoot_folder)) return err("MISSING_SHOOT");
  const std::string folder = resolve_room_dir(shoot_folder, target_room);
  if (auto s = ensure_dir(folder); !s) return err(s.error());
  sweep_staging(folder);
  std::vector<std::string> out;
  for (const auto& path : files) {
    // Files that are gone are skipped without an error, so the answer can be shorter than `files`.
    if (!exists(path)) continue;
    const auto name = last_component(path);
    if (!name) continue;
    // A file already in the room keeps its name; the search for a free name would find its own
    // name taken and rename it.
    if (auto parent = parent_path(path); parent && same_path(*parent, folder)) {
      out.push_back(lossy_utf8(path));
      continue;
    }
    auto dest = free_name(folder, *name);
    if (!dest) return dest.err();
    // The name was free a moment ago; should it be taken by now, move_file picks the next one.
    auto moved = move_file(path, *dest);
    if (!moved) return err(moved.error());
    out.push_back(lossy_utf8(*moved));
  }
  return out;
}

Result<std::vector<std::string>> unsort_asset(const std::vector<std::string>& files, const std::string& target_dir) {
  if (!is_dir(target_dir)) return err("That Unsorted folder no longer exists.");
  sweep_staging(target_dir);
  std::vector<std::string> out;
  for (const auto& path : files) {
    if (!exists(path)) continue;
    const auto name = last_component(path);
    if (!name) continue;
    auto dest = free_name(target_dir, *name);
    if (!dest) return dest.err();
    auto moved = move_file(path, *dest);
    // Files moved before the failure stay in the target folder, and the answer carries only the
    // error.
    if (!moved) return err(moved.error());
    out.push_back(lossy_utf8(*moved));
  }
  return out;
}

Status rename_asset(const AssetItem& stack, const std::vector<std::string>& new_names) {
  const auto parent = parent_path(stack.primary_path);
  if (!parent) return err("No parent directory");
  // Anything but a bracket is one file: it takes the first new name, and further names are
  // ignored.
  if (stack.asset_type != AssetType::Bracket) {
    if (new_names.empty()) return err("No new name provided");
    auto name = new_file_name(new_names[0], last_component(stack.primary_path).value_or(""), false);
    if (!name) return err(name.error());
    return rename_in_place(stack.primary_path, join_path(*parent, *name));
  }
  // Names pair with exposures by position, so the counts are compared before the first rename.
  if (new_names.size() != stack.all_exposures.size())
    return err("Number of new names does not match number of exposures.");
  for (size_t i = 0; i < stack.all_exposures.size(); ++i) {
    const auto& from = stack.all_exposures[i];
    auto name = new_file_name(new_names[i], last_component(from).value_or(""), true);
    if (!name) return err(name.error());
    // Stops at the first failure, such as a name held by another file; the exposures before it
    // keep their new names.
    if (auto s = rename_in_place(from, join_path(*parent, *name)); !s) return s;
  }
  return {};
}

Status delete_asset(const AssetItem& stack) {
  struct stat st{};
  if (stack.asset_type == AssetType::Folder) {
    const std::string& p = stack.primary_path;
    // A folder that is already gone counts as deleted.
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    struct stat own{};
    std::error_code ec;
    // For a link to a folder only the link is removed; the folder it points to keeps its contents.
    if (::lstat(p.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
      if (::unlink(p.c_str()) != 0) ec = std::error_code(errno, std::generic_category());
    } else {
      std::filesystem::remove_all(p, ec);  // never follows links inside
    }
    if (ec) return err("Failed to delete directory '" + stack.name + "': " + os_error_text(ec));
    return {};
  }
  if (!stack.all_exposures.empty()) {
    std::string failures;
    for (const auto& p : stack.all_exposures) {
      // Exposures already gone are passed over, and a failed delete does not stop the rest: the
      // errors are joined with " | " into one answer.
      if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (::unlink(p.c_str()) != 0) {
        if (!failures.empty()) failures += " | ";
        failures += "Failed to delete '" + p + "': " + last_os_error();
      }
    }
    if (!failures.empty()) return err(failures);
    return {};
  }
  // With no exposures listed, the primary path is the file to delete; if it is already gone, that
  // is success.
  if (::stat(stack.primary_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::unlink(stack.primary_path.c_str()) != 0)
    return err("Failed to delete '" + stack.name + "': " + last_os_error());
  return {};
}

}  // namespace lf::media
