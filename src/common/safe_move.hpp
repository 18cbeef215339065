// Moving and removing file trees without ever replacing an existing entry or following a
// link planted inside them.
#pragma once
#include <string>

#include "common/result.hpp"

namespace lf {

// Moves `src` to `dst`, which must not exist yet: a no-replace rename on one volume; across
// volumes a copy (each file and folder fsynced) followed by removal of the source. A copy
// that fails removes what it created at `dst` and leaves the source as it was. When the
// source cannot be removed after a complete copy, that error is answered and the copy stays.
// Errors are OS error texts; an existing `dst` gives "File exists (os error 17)".
Status move_no_replace(const std::string& src, const std::string& dst);

// Copies `src` to the new name `dst`: folders recursively, links as links (their target text),
// regular files with their contents and permission bits, other entries as new nodes of the
// same kind. Nothing existing is ever written through or replaced. A file or folder is built
// under a hidden name beside `dst` and renamed into place only when complete and flushed, so a
// copy cut short (even by a kill) never shows under `dst`. `created` (optional) tells whether
// `dst` itself was made.
Status copy_tree(const std::string& src, const std::string& dst, bool* created = nullptr);

// Removes `path`: a folder with everything inside it (links inside removed as links, never
// followed), anything else as a single entry. Stops at the first failure.
Status remove_tree(const std::string& path);

}  // namespace lf
