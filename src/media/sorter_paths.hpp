// Path texts as the sorting commands handle them: joined as given, compared component by
// component, split into parent and last component.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lf::media {

// `folder` joined with `name`; a separator is added unless `folder` already ends with one.
std::string join_path(std::string_view folder, std::string_view name);

// Equal as paths: doubled and trailing separators and "." components do not count.
bool same_path(std::string_view a, std::string_view b);

// The last component; none for "", "/" or a path ending in "..".
std::optional<std::string> last_component(std::string_view path);

// The parent folder; none for "" and "/" ("a" has the parent "").
std::optional<std::string> parent_path(std::string_view path);

// Stem and extension of a file name: split at the last '.', unless that '.' is the first
// character (".hidden" has no extension); "IMG." has an empty extension.
struct NameParts {
  std::string stem;
  std::optional<std::string> ext;
};
NameParts split_name(std::string_view name);

}  // namespace lf::media
