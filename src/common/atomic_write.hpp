// Files that must never be half-written: "<name>.tmp", fsync, rename over the old one.
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.hpp"

namespace lf {

// The step of a write that failed, for callers that name it in their own texts.
enum class AtomicStep { open, write, flush, rename };

// Writes `data` to `path` through "<path>.tmp". Neither the temporary file nor the target
// is followed if someone planted a symbolic link there. Errors are OS error texts; the
// failing step goes to `failed` when given.
Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode = 0600,
                         AtomicStep* failed = nullptr);

}  // namespace lf
