// Reading a file that is read whole (a settings store, a record, a known-hosts list): only a
// regular file, opened without blocking, and never past a size cap.
#pragma once
#include <cstddef>
#include <string>

#include "common/result.hpp"

namespace lf {

// Opens `path` for reading when it is a regular file of at most `cap` bytes and answers its
// descriptor (the caller closes it). A FIFO or device is refused without blocking on it.
// Errors: not_found (no such file), invalid (not a regular file), too_large (past the cap),
// io (other failures, a link when `follow_links` is false among them). The texts are
// reasons to follow "could not be read: ".
Result<int> open_regular_file(const std::string& path, size_t cap, bool follow_links = true);

// The whole content of such a file, with the same errors; a file that grows past the cap
// while it is read is refused too.
Result<std::string> read_regular_file(const std::string& path, size_t cap, bool follow_links = true);

// "16 MiB", "512 bytes": a cap as the error texts show it.
std::string size_cap_text(size_t cap);

}  // namespace lf
