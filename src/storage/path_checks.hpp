// Which folders may never be emptied wholesale, and how the Trash code compares paths.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lf::storage {

// The file system's root, the system's top-level folders, the user's home folder with its
// standard and XDG user folders, and the user's removable-media roots. The list is built
// anew at each call, so a change of HOME takes effect at once. Never fails.
bool is_protected(const std::string& path);

// The candidate list is_protected tests, in order ("/lib*" stands for every top-level folder
// whose name begins with "lib").
std::vector<std::string> protected_candidates();

// Component-wise equality: repeated and trailing separators and inner "." make no
// difference; names compare byte for byte; ".." is not resolved.
bool same_path(std::string_view a, std::string_view b);

// `a` lies inside `b` (or is `b`): a's components begin with all of b's.
bool is_inside(std::string_view a, std::string_view b);

// The canonical form of an existing path, or "Could not resolve \"<given>\": <os error>".
Result<std::string> resolve_path(const std::string& given);

// The path as a message shows it: in quotation marks, invalid UTF-8 replaced.
std::string quote_path(std::string_view path);

// An existing folder, links followed. A path holding a NUL is never one.
bool is_folder(const std::string& path);

// The path without its last component ("" for a single relative name); false when it has
// none ("/", "", or only "." and ".." parts).
bool parent_path(std::string_view path, std::string* parent);

// Only blanks, tabs and line breaks (or nothing).
bool is_blank(std::string_view s);

// The containment refusals for the folder being emptied `source` and the Trash `trash`,
// both resolved; success when neither lies inside the other.
Status check_containment(const std::string& source, const std::string& trash);

// Entry names of a folder ("." and ".." left out); entries the system fails to return end the
// listing quietly.
Result<std::vector<std::string>> list_folder(const std::string& dir);

}  // namespace lf::storage
