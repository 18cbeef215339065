// Copies that appear under their final name only when complete: the bytes go to a hidden
// temporary name in the destination folder, are flushed, and are renamed into place without
// replacing anything. A writer that is killed leaves only the hidden name, which the next
// sweep of that folder removes. A sweep removes only what it can tell is ours: the exact name
// shape written here, with a check in the name, and the mark written with the entry.
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

namespace lf {

// How many names a search for a free one tries before it gives up.
inline constexpr unsigned kMaxFreeNameTries = 10000;

// Whether `name` has the exact shape of a temporary name of this module.
bool is_staging_name(std::string_view name);

// Removes the temporary entries in `dir` that no running copy holds any more (leftovers of a
// killed run). A user's entry of a similar name is left alone, as are links and special files.
// What cannot be removed stays hidden and is tried again next time.
void sweep_staging(const std::string& dir);

// One temporary file or folder, held (locked) for as long as this object lives; removed on
// destruction unless committed.
class StagedEntry {
 public:
  StagedEntry() = default;
  ~StagedEntry() { discard(); }
  StagedEntry(StagedEntry&& o) noexcept;
  StagedEntry& operator=(StagedEntry&& o) noexcept;
  StagedEntry(const StagedEntry&) = delete;
  StagedEntry& operator=(const StagedEntry&) = delete;

  // A new file (opened for reading and writing, `mode` less the umask) or folder in `dir`;
  // `suffix` ends the temporary name (an extension for programs that go by it).
  // Answers 0 or the errno.
  int create(const std::string& dir, bool folder, mode_t mode = 0666, std::string_view suffix = {});

  // The open file, or the open folder to create entries in.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Flushes the entry (a folder's contents are the caller's to flush), renames it to
  // `final_path` unless that name is taken, and with `sync_dir` flushes the folder too.
  // Answers 0 or the errno; on EEXIST the entry stays staged and may be committed elsewhere.
  int commit(const std::string& final_path, bool sync_dir = true);

  // Removes the temporary entry (nothing once committed).
  void discard();

  // The caller has flushed the whole file system holding the entry since its last write
  // (syncfs), so commit need not flush it again.
  void mark_flushed() { flushed_ = true; }

 private:
  std::string dir_, path_;
  int fd_ = -1;
  bool folder_ = false;
  bool flushed_ = false;
};

}  // namespace lf
