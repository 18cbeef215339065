/*
 * Matches paths against glob patterns, and addresses and labels against plain star patterns.
 * PathGlob::parse and literal turn text into a list of components; matches splits a path the same
 * way with path_components and walks both lists in match_from. Inside one component, and for whole
 * addresses and labels, star_match does the work. Paths ignore ASCII case and keep a single star
 * within one component, while addresses and labels compare exactly and let a star cross any
 * character.
 */
#include "platform/glob.hpp"

namespace lf::platform {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool eq_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// "*" (any run, never empty-constrained) matching over whole text; `exact` letters or not.
bool star_match(std::string_view pat, std::string_view s, bool nocase) {
  // Only the latest star is remembered: on a mismatch it swallows one more character and matching
  // resumes behind it. For a*bc on abbc, b matches at index 1, c fails at 2, the star takes one b,
  // and bc then matches from 2 to the end.
  size_t p = 0, i = 0, star_p = std::string_view::npos, star_i = 0;
  while (i < s.size()) {
    if (p < pat.size() && pat[p] == '*') {
      while (p < pat.size() && pat[p] == '*') ++p;
      star_p = p;
      star_i = i;
      if (p == pat.size()) return true;
    } else if (p < pat.size() && (nocase ? lower(pat[p]) == lower(s[i]) : pat[p] == s[i])) {
      ++p;
      ++i;
    } else if (star_p != std::string_view::npos) {
      p = star_p;
      i = ++star_i;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  // The views point into the storage behind path and must not outlive it. No component is empty,
  // which lets callers read the first character unchecked.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) {
      std::string_view c = path.substr(i, j - i);
      if (c != ".") out.push_back(c);
    }
    i = j;
  }
  return out;
}

std::string rebuild_path(std::string_view path) {
  std::string out;
  const bool abs = !path.empty() && path[0] == '/';
  for (auto c : path_components(path)) {
    if (!out.empty() || abs) out += '/';
    out.append(c);
  }
  if (out.empty()) return abs ? "/" : ".";
  return out;
}

bool has_parent_component(std::string_view path) {
  for (auto c : path_components(path))
    if (c == "..") return true;
  return false;
}

PathGlob PathGlob::parse(std::string_view pattern) {
  PathGlob g;
  g.text_ = std::string(pattern);
  g.absolute_ = !pattern.empty() && pattern[0] == '/';
  for (auto c : path_components(pattern)) {
    Component comp;
    if (c == "**") {
      comp.globstar = true;
    } else {
      std::string lit;
      for (char ch : c) {
        if (ch == '*') {
          if (!lit.empty()) comp.pieces.push_back({false, std::move(lit)});
          // A moved-from string has an unspecified value, so it is emptied before the next run.
          lit.clear();
          if (comp.pieces.empty() || !comp.pieces.back().star) comp.pieces.push_back({true, {}});
        } else {
          lit += ch;
        }
      }
      if (!lit.empty()) comp.pieces.push_back({false, std::move(lit)});
      // True for .git and .*, false for *.txt, so a leading star cannot reach hidden names.
      comp.spells_dot = !comp.pieces.empty() && !comp.pieces[0].star && comp.pieces[0].text[0] == '.';
    }
    g.comps_.push_back(std::move(comp));
  }
  return g;
}

PathGlob PathGlob::literal(std::string_view path, Tail tail) {
  PathGlob g;
  g.absolute_ = !path.empty() && path[0] == '/';
  g.text_ = rebuild_path(path);
  for (auto c : path_components(path)) {
    Component comp;
    comp.pieces.push_back({false, std::string(c)});
    comp.spells_dot = c[0] == '.';
    g.comps_.push_back(std::move(comp));
  }
  if (tail == Tail::Star) {
    Component comp;
    comp.pieces.push_back({true, {}});
    g.comps_.push_back(std::move(comp));
    g.text_ += "/*";
  } else if (tail == Tail::GlobStar) {
    Component comp;
    comp.globstar = true;
    g.comps_.push_back(std::move(comp));
    g.text_ += "/**";
  }
  return g;
}

bool PathGlob::component_matches(const Component& c, std::string_view name) {
  if (name[0] == '.' && !c.spells_dot) return false;
  if (c.pieces.size() == 1 && !c.pieces[0].star) return eq_nocase(c.pieces[0].text, name);
  // Re-express as a star pattern over the name; literal runs never hold "*" here, because a
  // literal path's components are compared whole above and pattern text splits on "*".
  std::string pat;
  for (const auto& p : c.pieces) pat += p.star ? std::string("*") : p.text;
  return star_match(pat, name, true);
}

bool PathGlob::match_from(size_t pi, const std::vector<std::string_view>& names, size_t ni) const {
  while (pi < comps_.size()) {
    const Component& c = comps_[pi];
    if (c.globstar) {
      // Zero or more components, none of them hidden.
      for (size_t k = ni;; ++k) {
        if (match_from(pi + 1, names, k)) return true;
        if (k == names.size() || names[k][0] == '.') return false;
      }
    }
    if (ni == names.size() || !component_matches(c, names[ni])) return false;
    ++pi;
    ++ni;
  }
  return ni == names.size();
}

bool PathGlob::matches(std::string_view path) const {
  const bool abs = !path.empty() && path[0] == '/';
  // A relative pattern never matches an absolute path, nor the reverse.
  if (abs != absolute_) return false;
  const auto names = path_components(path);
  return match_from(0, names, 0);
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  return star_match(pattern, url, false);
}

bool label_pattern_matches(std::string_view pattern, std::string_view label) {
  return star_match(pattern, label, false);
}

}  // namespace lf::platform
