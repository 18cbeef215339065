// A file written under a hidden name beside its target, ".<name>.lfpart-XXXXXX", and renamed
// over the target only once complete: a reader, a crash or a kill never finds a part of it
// under the target's name, and a file already there keeps its bytes until the new one is whole.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lf {

class PartFile {
 public:
  // A new hidden file beside `target` (never through a link planted at the hidden name), with
  // the permissions of a new file under the umask. A name too long to carry the hidden form
  // is cut in the hidden name only, so any name the folder takes can be written.
  static Result<PartFile> create(const std::string& target);
  // The same in the folder open as `dirfd` (kept open by a copy of the descriptor): the
  // hidden file and the rename into `name` happen in that very folder, even when its path
  // has since been moved or replaced by a link.
  static Result<PartFile> create_at(int dirfd, const std::string& name);
  PartFile(PartFile&& o) noexcept;
  PartFile& operator=(PartFile&& o) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { discard(); }

  Status write(std::string_view data);
  Status write(const char* data, size_t len) { return write(std::string_view(data, len)); }

  // Flushes and renames over the target: a link at the target is replaced itself, never
  // followed. With `replace` false an entry already at the target stays and the answer is
  // EEXIST's text. Any failure removes the hidden file.
  Status commit(bool replace = true);

  // Removes the hidden file (nothing once committed).
  void discard();

  const std::string& target() const { return target_; }
  const std::string& hidden_path() const { return tmp_; }

 private:
  PartFile(int fd, std::string tmp, std::string target, std::string record, int dirfd = -1)
      : fd_(fd), dirfd_(dirfd), tmp_(std::move(tmp)), target_(std::move(target)), record_(std::move(record)) {}
  void drop_record();
  int fd_ = -1;
  int dirfd_ = -1;  // the folder `tmp_` and `target_` are names in, when made by create_at
  std::string tmp_, target_;
  std::string record_;  // this file's entry in the record folder, while it is written
};

// The hidden name's form for `name` in a folder taking names of up to `name_max` bytes,
// with "XXXXXX" where the random part goes.
std::string part_file_name(const std::string& name, size_t name_max);

// From now on every part file of this process is recorded in `dir` while it is written (one
// small entry each, naming the process, the file and its inode), so a killed run's hidden
// files can be found again. Removes the part files recorded by runs that have ended, only
// where the same file is still there, and answers how many it removed.
size_t start_part_file_records(const std::string& dir);

}  // namespace lf
