#include "storage/trash_purge.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include "common/os_error.hpp"
#include "common/safe_move.hpp"
#include "common/staged_entry.hpp"
#include "common/utf8.hpp"
#include "storage/path_checks.hpp"
#include "storage/trash_lock.hpp"
#include "storage/trash_record.hpp"

namespace lf::storage {
namespace {

// A recorded name may only ever name an item directly inside the Trash.
bool is_single_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Json to_json(const ClearResult& r) {
  Json j;
  j["removed"] = r.removed;
  j["failed"] = r.failed;
  return j;
}

Result<ClearResult> clear_contents(const std::string& folder, bool refuse_link) {
  if (is_blank(folder)) return err("No folder was given.");
  struct stat st;
  if (folder.find('\0') != std::string::npos || ::stat(folder.c_str(), &st) != 0)
    return err(quote_path(folder) + " no longer exists.");
  // "link/" and "link/." would be read through the link; the name itself is what is looked at.
  std::string own_name = folder;
  while (true) {
    if (own_name.size() > 1 && own_name.back() == '/') own_name.pop_back();
    else if (own_name.size() > 2 && own_name.ends_with("/.")) own_name.resize(own_name.size() - 2);
    else break;
  }
  struct stat own;
  if (refuse_link && ::lstat(own_name.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
    return err(quote_path(folder) + " is a link; give the folder itself, not a link to it.");
  if (!S_ISDIR(st.st_mode)) return err(quote_path(folder) + " is not a folder.");
  auto resolved = resolve_path(folder);
  if (!resolved) return err(resolved.error());
  const std::string& F = *resolved;
  if (is_protected(F)) return err(quote_path(F) + " is a system or top-level folder and can't be emptied from here.");

  auto guard = lock_trash(F);
  auto listed = list_folder(F);
  if (!listed) return err(listed.error());
  const std::vector<std::string>& names = *listed;

  ClearResult result;
  for (const auto& raw : names) {
    if (auto s = remove_tree(F + "/" + raw); !s) result.failed.push_back(lossy_utf8(raw) + " (" + s.error() + ")");
    else ++result.removed;
  }
  return result;
}

Result<ClearResult> purge_trash(const std::string& trash, uint64_t max_age_secs, const Clock& clock) {
  if (is_blank(trash)) return err("No Trash folder was given.");
  if (max_age_secs == 0) return err("A retention period of zero was given; refusing to purge.");
  if (!is_folder(trash)) return err("The Trash folder " + quote_path(trash) + " is not there.");
  auto resolved = resolve_path(trash);
  if (!resolved) return err(resolved.error());
  const std::string& T = *resolved;
  if (is_protected(T)) return err(quote_path(T) + " is a system or top-level folder and can't be used as the Trash.");
  const uint64_t now = clock();
  if (now == 0) return err("The system clock could not be read.");
  const uint64_t cutoff = max_age_secs > now ? 0 : now - max_age_secs;

  auto guard = lock_trash(T);
  sweep_staging(T);  // what a killed move across volumes left under a hidden name
  auto loaded = load_manifest(T);
  if (!loaded) return loaded.err();
  TrashManifest record = std::move(loaded).value();
  record_unlisted_items(T, record, now);
  std::vector<std::string> due;
  for (const auto& [name, at] : record.entries)
    if (at < cutoff) due.push_back(name);

  ClearResult result;
  for (const auto& name : due) {
    if (!is_single_name(name)) {
      record.entries.erase(name);
      continue;
    }
    const std::string path = T + "/" + name;
    if (!entry_exists(path)) {
      record.entries.erase(name);
      continue;
    }
    if (auto s = remove_tree(path); !s) {
      result.failed.push_back(name + " (" + s.error() + ")");
    } else {
      record.entries.erase(name);
      ++result.removed;
    }
  }
  // Forget what the user took out of the Trash by hand.
  for (auto it = record.entries.begin(); it != record.entries.end();) {
    if (!is_single_name(it->first) || !entry_exists(T + "/" + it->first)) it = record.entries.erase(it);
    else ++it;
  }
  if (auto w = write_manifest(T, record); !w) result.failed.push_back(record_not_saved_text(w.error()));
  return result;
}

}  // namespace lf::storage
