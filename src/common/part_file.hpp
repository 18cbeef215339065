// A file written under a hidden name beside its target, ".<name>.lfpart-XXXXXX", and renamed
// over the target only once complete: a reader, a crash or a kill never finds a part of it
// under the target's name, and a file already there keeps its bytes until the new one is whole.
#pragma once
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lf {

class PartFile {
 public:
  // A new hidden file beside `target` (never through a link planted at the hidden name), with
  // the permissions of a new file under the umask.
  static Result<PartFile> create(const std::string& target);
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
  PartFile(int fd, std::string tmp, std::string target) : fd_(fd), tmp_(std::move(tmp)), target_(std::move(target)) {}
  int fd_ = -1;
  std::string tmp_, target_;
};

}  // namespace lf
