#include "storage/trash_move.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/paths.hpp"
#include "common/safe_move.hpp"
#include "common/saturating.hpp"
#include "common/staged_entry.hpp"
#include "common/utf8.hpp"
#include "storage/dir_stats.hpp"
#include "storage/path_checks.hpp"
#include "storage/trash_lock.hpp"
#include "storage/trash_record.hpp"

namespace lf::storage {
namespace {

constexpr const char* kNoArmingTime = "The automatic sweep was asked to run without an arming time.";

// The record's own names are never free: an item placed there would be overwritten or
// deleted by the next record write.
bool taken(const std::string& trash, const std::string& name) {
  if (name == kRecordName || name == kRecordTmpName) return true;
  struct stat st;
  return ::lstat((trash + "/" + name).c_str(), &st) == 0 || errno != ENOENT;
}

// What one entry is worth to the operation, read before anything moves.
struct Survey {
  bool qualifies = true;
  uint64_t size = 0;
};

Survey survey_entry(const std::string& path, bool sweep, uint64_t armed_at, uint64_t cutoff) {
  Survey s;
  struct stat st;
  const bool have_type = ::lstat(path.c_str(), &st) == 0;
  const bool is_dir = have_type && S_ISDIR(st.st_mode);
  const bool is_link = have_type && S_ISLNK(st.st_mode);
  if (sweep) {
    const auto born = created_secs(path);
    if (!born || *born < 0 || static_cast<uint64_t>(*born) < armed_at) {
      s.qualifies = false;
      return s;
    }
  }
  std::optional<int64_t> changed;
  if (is_dir) {
    // One walk gives both the newest change inside and the size.
    const TreeTotals tree = measure_tree(path, sweep);
    changed = tree.newest_mtime;
    s.size = tree.bytes;
  } else {
    if (have_type) changed = st.st_mtim.tv_sec;
    if (have_type && !is_link) s.size = static_cast<uint64_t>(st.st_size);
  }
  if (sweep && (!changed || *changed < 0 || static_cast<uint64_t>(*changed) >= cutoff)) s.qualifies = false;
  return s;
}

// Surveys every entry; the tree walks of many shoot folders run side by side, since they
// only read and the moves that follow need all of them.
std::vector<Survey> survey_all(const std::string& dir, const std::vector<std::string>& names, bool sweep,
                               uint64_t armed_at, uint64_t cutoff) {
  std::vector<Survey> out(names.size());
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const size_t workers = std::min<size_t>({size_t{8}, size_t{hw}, names.size()});
  std::atomic<size_t> next{0};
  std::exception_ptr fault;
  std::mutex fault_mutex;
  auto work = [&] {
    try {
      for (size_t i; (i = next.fetch_add(1)) < names.size();)
        out[i] = survey_entry(dir + "/" + names[i], sweep, armed_at, cutoff);
    } catch (...) {
      std::lock_guard<std::mutex> g(fault_mutex);
      if (!fault) fault = std::current_exception();
      next = names.size();
    }
  };
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
  }
  if (fault) std::rethrow_exception(fault);
  return out;
}

}  // namespace

Json to_json(const TrashMoveResult& r) {
  Json j;
  j["moved"] = r.moved;
  j["movedCount"] = r.moved_count;
  j["movedBytes"] = r.moved_bytes;
  j["failed"] = r.failed;
  j["kept"] = r.kept;
  return j;
}

std::string unique_destination(const std::string& trash, const std::string& name, uint64_t now) {
  if (!taken(trash, name)) return trash + "/" + name;
  // "IMG.jpg" -> "IMG" + ".jpg"; ".DS_Store" is all stem; "IMG." keeps "." as its extension text.
  const auto dot = name.find_last_of('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  for (int i = 2; i <= 9999; ++i) {
    const std::string cand = stem + " (" + std::to_string(i) + ")" + ext;
    if (!taken(trash, cand)) return trash + "/" + cand;
  }
  return trash + "/" + stem + " (" + std::to_string(now) + ")";
}

std::optional<int64_t> created_secs(const std::string& path) {
  struct statx sx;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0) return std::nullopt;
  if (!(sx.stx_mask & STATX_BTIME)) return std::nullopt;
  return static_cast<int64_t>(sx.stx_btime.tv_sec);
}

std::optional<int64_t> newest_mtime_in_tree(const std::string& path) { return measure_tree(path, true).newest_mtime; }

Result<TrashMoveResult> move_contents_to_trash(const std::string& source, const std::string& trash, bool sweep,
                                               uint64_t max_age_secs, std::optional<uint64_t> armed_at,
                                               const Clock& clock) {
  if (sweep && armed_at && *armed_at == 0) return err(kNoArmingTime);
  if (is_blank(source) || is_blank(trash)) return err("No folder was given.");
  if (!is_folder(source)) return err(quote_path(source) + " is not a folder.");
  if (!is_folder(trash)) return err("The Trash folder " + quote_path(trash) + " is not there.");
  auto src = resolve_path(source);
  if (!src) return err(src.error());
  auto dst = resolve_path(trash);
  if (!dst) return err(dst.error());
  const std::string& S = *src;
  const std::string& T = *dst;
  if (is_protected(S)) return err(quote_path(S) + " is a system or top-level folder and can't be emptied from here.");
  if (auto c = check_containment(S, T); !c) return err(c.error());
  const uint64_t now = clock();
  if (now == 0) return err("The system clock could not be read.");
  uint64_t cutoff = 0;
  if (sweep) {
    if (max_age_secs == 0) return err("A retention period of zero was given; refusing to sweep.");
    if (!armed_at) return err(kNoArmingTime);
    cutoff = max_age_secs > now ? 0 : now - max_age_secs;
  }

  auto guard = lock_trash(T);
  sweep_staging(T);  // a move across volumes that was killed left its copy under a hidden name
  auto loaded = load_manifest(T);
  if (!loaded) return loaded.err();
  TrashManifest record = std::move(loaded).value();
  auto names = list_folder(S);
  if (!names) return err(names.error());
  const bool adopted = record_unlisted_items(T, record, now) > 0;

  const std::vector<Survey> surveys = survey_all(S, *names, sweep, armed_at.value_or(0), cutoff);
  TrashMoveResult result;
  for (size_t i = 0; i < names->size(); ++i) {
    const std::string& raw = (*names)[i];
    const std::string path = S + "/" + raw;
    const std::string name = lossy_utf8(raw);
    if (!surveys[i].qualifies) {
      ++result.kept;
      continue;
    }
    const uint64_t size = surveys[i].size;

    std::string target = unique_destination(T, name, now);
    Status moved = move_no_replace(path, target);
    // Someone outside took the free name in the meantime: look again rather than replace.
    for (int retry = 0; moved.is(ErrKind::exists) && retry < 3; ++retry) {
      target = unique_destination(T, name, now);
      moved = move_no_replace(path, target);
    }
    if (!moved) {
      result.failed.push_back(name + " (" + moved.error() + ")");
      continue;
    }
    std::string trash_name = lossy_utf8(last_component(target));
    if (trash_name.empty()) trash_name = name;
    record.entries[trash_name] = now;
    result.moved.push_back(std::move(trash_name));
    ++result.moved_count;
    result.moved_bytes = sat_add(result.moved_bytes, size);
  }

  if (result.moved_count > 0 || adopted) {
    if (auto w = write_manifest(T, record); !w) result.failed.push_back(record_not_saved_text(w.error()));
  }
  return result;
}

}  // namespace lf::storage
