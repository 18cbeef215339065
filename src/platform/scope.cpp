/*
 * Decides whether a path or address named in a call may be used. Scope patterns are expanded with
 * the folders in PathVars into globs, while judged_path turns a path argument into one canonical
 * form, so both sides can be compared. The path checks ask the deny globs before the allow globs
 * and refuse when neither matches. Addresses skip these steps and are held against url patterns or
 * one fixed regex. Refusal texts quote the argument as the caller gave it, not its judged form.
 */
#include "platform/scope.hpp"

#include "common/mounts.hpp"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "common/xdg_dirs.hpp"

namespace lf::platform {

// The closing .+ needs one more character after \w+, which gives one back if it can: "tel:12"
// matches as "1" then "2", while "tel:1" does not match.
const char* const kShellOpenPattern = "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";

namespace {

// The separator is added only between parts, so base "/" with "etc" gives "/etc", and an empty
// base leaves the result relative.
std::string join_components(const std::string& base, const std::vector<std::string_view>& rest) {
  std::string out = base;
  for (auto c : rest) {
    if (c == "..") continue;
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(c);
  }
  return out;
}

}  // namespace

PathVars PathVars::from_environment() {
  PathVars v;
  v.home = home_dir();
  auto cfg = config_dir();
  v.app_data = cfg ? *cfg : v.home + "/.config/" + kAppIdentifier;
  v.document = xdg_user_dir("DOCUMENTS", "Documents");
  v.download = xdg_user_dir("DOWNLOAD", "Downloads");
  // The macOS volume folder stays in the list: granted patterns name it.
  if (const char* roots = std::getenv("LUMENFOLD_MOUNT_ROOTS"); !roots || !*roots) v.mount_roots.push_back("/Volumes");
  for (auto& r : lf::mount_roots()) v.mount_roots.push_back(std::move(r));
  return v;
}

std::vector<PathGlob> resolve_path_pattern(const std::string& pattern, const PathVars& vars) {
  auto comps = path_components(pattern);
  const bool abs = !pattern.empty() && pattern[0] == '/';
  std::vector<std::string> bases;
  std::vector<std::string_view> rest = comps;
  if (!comps.empty() && !abs) {
    const std::string_view first = comps[0];
    const std::string* folder = nullptr;
    if (first == "$HOME") folder = &vars.home;
    else if (first == "$APPDATA") folder = &vars.app_data;
    else if (first == "$DOCUMENT") folder = &vars.document;
    else if (first == "$DOWNLOAD") folder = &vars.download;
    if (folder) {
      bases.push_back(*folder);
      rest.erase(rest.begin());
    }
  }
  if (bases.empty()) {
    if (abs && !comps.empty() && comps[0] == "Volumes") {
      rest.erase(rest.begin());
      for (const auto& r : vars.mount_roots) bases.push_back(r);
    } else {
      bases.push_back(abs ? "/" : "");
    }
  }
  std::vector<PathGlob> out;
  for (const auto& b : bases) out.push_back(PathGlob::parse(join_components(b, rest)));
  return out;
}

std::optional<std::string> judged_path(const std::string& path) {
  std::string p = path;
  struct stat st;
  // The link is read by hand because realpath fails on a link whose target does not exist yet;
  // this way the missing target itself is judged further down.
  if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the link's own folder: "/a/link" pointing to "new.txt" becomes
    // "/a/new.txt".
    if (!target.empty() && target[0] != '/') {
      const auto slash = p.find_last_of('/');
      target = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
    }
    p = target;
  }
  // lstat also succeeds when the target is another link; realpath then resolves the rest of the
  // chain, and a broken chain gives no judged path.
  if (::lstat(p.c_str(), &st) == 0) {
    char* real = ::realpath(p.c_str(), nullptr);
    if (!real) return std::nullopt;
    p = real;
    std::free(real);
    return rebuild_path(p);
  }
  // A path that does not exist yet: its existing folders are judged by their canonical form,
  // so a new file cannot be slipped into a hidden folder through a link on the way.
  const auto comps = path_components(p);
  const bool abs = !p.empty() && p[0] == '/';
  std::string prefix = abs ? "" : ".";
  size_t existing = 0;
  // Finds the longest existing prefix, stopping at "..". If "/home/u/link" leads to "/data", the
  // path "/home/u/link/new/x.txt" stops with existing = 3 and is judged as "/data/new/x.txt".
  for (size_t i = 0; i < comps.size() && comps[i] != ".."; ++i) {
    std::string next = prefix + "/" + std::string(comps[i]);
    if (::lstat(next.c_str(), &st) != 0) break;
    prefix = std::move(next);
    existing = i + 1;
  }
  // For an absolute path the prefix is still empty here, and realpath would fail on it.
  if (existing == 0) return rebuild_path(p);
  char* real = ::realpath(prefix.c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string out = real;
  std::free(real);
  for (size_t i = existing; i < comps.size(); ++i) out += "/" + std::string(comps[i]);
  return rebuild_path(out);
}

// One entry may add several globs, since a pattern can resolve to one per mount root. Entries of
// another shape, such as objects with just "url", are skipped.
PathScope PathScope::from_list(const ScopeList& list, const PathVars& vars) {
  PathScope s;
  auto add = [&](const Json& v, std::vector<PathGlob>& to) {
    const Json* text = nullptr;
    if (v.is_string()) text = &v;
    else if (v.is_object() && v.contains("path") && v["path"].is_string()) text = &v["path"];
    if (!text) return;
    for (auto& g : resolve_path_pattern(text->get<std::string>(), vars)) to.push_back(std::move(g));
  };
  for (const auto& v : list.allow) add(v, s.allow);
  for (const auto& v : list.deny) add(v, s.deny);
  return s;
}

bool PathScope::denies(const std::string& judged) const {
  for (const auto& g : deny)
    if (g.matches(judged)) return true;
  return false;
}

// An empty allow list allows nothing, just as an empty deny list denies nothing.
bool PathScope::allows(const std::string& judged) const {
  for (const auto& g : allow)
    if (g.matches(judged)) return true;
  return false;
}

void PickedScope::add(const std::string& path, bool is_dir, bool recursive) {
  // Paths are judged in their canonical form, so a pick through a link is kept in both forms.
  std::vector<std::string> forms = {rebuild_path(path)};
  // When no canonical form can be found, the rebuilt path alone is kept. The file system is asked
  // before the lock is taken, so other threads do not wait on it.
  if (auto canonical = judged_path(path); canonical && *canonical != forms[0]) forms.push_back(*canonical);
  std::lock_guard lock(m_);
  for (const auto& p : forms) {
    allow_.push_back(PathGlob::literal(p));
    if (is_dir) allow_.push_back(PathGlob::literal(p, recursive ? PathGlob::Tail::GlobStar : PathGlob::Tail::Star));
  }
}

bool PickedScope::allows(const std::string& judged) const {
  std::lock_guard lock(m_);
  for (const auto& g : allow_)
    if (g.matches(judged)) return true;
  return false;
}

std::string forbidden_path_text(const std::string& path) { return "forbidden path: " + path; }

// The module's deny globs come first, so picking a file in a dialog does not lift a denial.
Status check_fs_path(const std::string& path, const PathScope& module_scope, const PickedScope& picked) {
  auto judged = judged_path(path);
  if (!judged) return err(forbidden_path_text(path));
  if (module_scope.denies(*judged)) return err(forbidden_path_text(path));
  if (picked.allows(*judged) || module_scope.allows(*judged)) return {};
  return err(forbidden_path_text(path));
}

Status check_open_url(const std::string& url, const std::string& program, const Grant& grant) {
  auto refuse = [&] {
    return err("Not allowed to open url " + url + (program.empty() ? "" : " with " + program));
  };
  if (!program.empty()) return refuse();
  auto url_of = [](const Json& v) -> const Json* {
    if (v.is_object() && v.contains("url") && v["url"].is_string()) return &v["url"];
    return nullptr;
  };
  std::vector<const ScopeList*> lists = {&grant.command_scope};
  if (grant.module_scope) lists.push_back(grant.module_scope);
  // The deny entries of both lists are read before any allow entry, so a denial in the module
  // scope beats an allowance in the command scope.
  for (const auto* l : lists)
    for (const auto& v : l->deny)
      if (auto* u = url_of(v); u && url_pattern_matches(u->get<std::string>(), url)) return refuse();
  for (const auto* l : lists)
    for (const auto& v : l->allow)
      if (auto* u = url_of(v); u && url_pattern_matches(u->get<std::string>(), url)) return {};
  return refuse();
}

Status check_open_path(const std::string& path, const std::string& program, const Grant& grant,
                       const PathVars& vars) {
  auto refuse = [&] {
    return err("Not allowed to open path " + path + (program.empty() ? "" : " with " + program));
  };
  if (!program.empty()) return refuse();
  // Both lists are merged into one scope before judging, so a deny glob from either one outweighs
  // the allow globs of both.
  PathScope scope = PathScope::from_list(grant.command_scope, vars);
  if (grant.module_scope) {
    PathScope m = PathScope::from_list(*grant.module_scope, vars);
    // Only "path" objects of the opener's own scope bound paths; plain texts are not its form.
    for (auto& g : m.allow) scope.allow.push_back(std::move(g));
    for (auto& g : m.deny) scope.deny.push_back(std::move(g));
  }
  auto judged = judged_path(path);
  if (!judged || scope.denies(*judged) || !scope.allows(*judged)) return refuse();
  return {};
}

Status check_shell_open(const std::string& target) {
  static const std::regex re(kShellOpenPattern);
  if (std::regex_search(target, re, std::regex_constants::match_continuous)) return {};
  return err(std::string("Scoped command argument at position 0 was found, but failed regex validation ") +
             kShellOpenPattern);
}

}  // namespace lf::platform
