// Files that must never be half-written: "<name>.tmp", fsync, rename over the old one.
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.hpp"

namespace lf {

// Writes `data` to `path` through "<path>.tmp". Neither the temporary file nor the target
// is followed if someone planted a symbolic link there. Errors are OS error texts.
Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode = 0600);

}  // namespace lf
