// Pattern matching for the permission scopes: path globs and address patterns.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lf::platform {

// A path pattern split into components. "**" as a whole component matches any number of
// components (none included); "*" matches any run of characters inside one component.
// ASCII letters compare without regard to case. A path component that begins with "." is
// matched only by a pattern component that spells that leading "." itself.
class PathGlob {
 public:
  // From pattern text: "*" and "**" are wildcards.
  static PathGlob parse(std::string_view pattern);
  // From a real path: every character is literal (a picked folder named "a*b" stays "a*b").
  // `tail` adds a last component: none, "*" (direct contents) or "**" (everything below).
  enum class Tail { None, Star, GlobStar };
  static PathGlob literal(std::string_view path, Tail tail = Tail::None);

  bool matches(std::string_view path) const;
  const std::string& text() const { return text_; }

 private:
  struct Piece {
    bool star;         // "*" inside a component
    std::string text;  // literal run when !star
  };
  struct Component {
    bool globstar = false;
    std::vector<Piece> pieces;
    bool spells_dot = false;  // first piece is a literal beginning with "."
  };
  std::vector<Component> comps_;
  bool absolute_ = false;
  std::string text_;

  static bool component_matches(const Component& c, std::string_view name);
  bool match_from(size_t pi, const std::vector<std::string_view>& names, size_t ni) const;
};

// Components of a path: repeated separators and "." vanish, ".." stays.
std::vector<std::string_view> path_components(std::string_view path);
// The path rebuilt from its components ("/a//b/./c" -> "/a/b/c").
std::string rebuild_path(std::string_view path);
bool has_parent_component(std::string_view path);

// An address pattern matched whole against the address: "*" and "**" match any run of
// characters, "/" included; letters compare exactly.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// A label pattern ("main"): "*" matches any run, letters compare exactly.
bool label_pattern_matches(std::string_view pattern, std::string_view label);

}  // namespace lf::platform
