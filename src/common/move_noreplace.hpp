// Moves that never replace what is already at the target, and the free-name rule that picks
// a target nobody holds yet.
#pragma once
#include <optional>
#include <string>

namespace lf {

// `folder`/`name` when nothing is there (not even a broken link), else the first free one of
// stem_1.ext, stem_2.ext, ... (stem_1 for a name without extension). Nothing is reserved.
// Nothing when the first kMaxFreeNameTries names are all taken.
std::optional<std::string> unique_dest_path(const std::string& folder, const std::string& name);

// The error text of a free-name search that gave up.
std::string no_free_name_text(const std::string& folder, const std::string& name);

// Renames `from` to `to` unless an entry is at `to`: renameat2 with RENAME_NOREPLACE, or
// link + unlink where the file system lacks it. Answers 0 or the errno (EEXIST when taken,
// EXDEV when the two lie on different volumes).
int rename_noreplace(const std::string& from, const std::string& to);

// Copies everything readable from `in` to `out` (copy_file_range, else read/write).
// Answers 0 or the errno.
int copy_fd_contents(int in, int out);

// Whether `a` and `b` are regular files (links not followed) of the same bytes.
bool identical_files(const std::string& a, const std::string& b);

// Copies the regular file `from` (a link to one counts) to a new file `to`, never replacing
// one (EEXIST), keeping its permission bits and times, and flushes the copy and its folder to
// disk before answering. The copy shows under `to` only once complete; a failed (or killed)
// one leaves nothing there. Answers 0 or the errno.
int copy_file_durable(const std::string& from, const std::string& to);

}  // namespace lf
