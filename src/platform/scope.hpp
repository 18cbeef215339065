// Applying the permission scopes to arguments: file-system paths, opener paths and addresses,
// and the sidecar runner's open pattern.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/acl.hpp"
#include "platform/glob.hpp"

namespace lf::platform {

// The folders the pattern variables name, and the mount roots that "/Volumes" stands for.
struct PathVars {
  std::string home;
  std::string app_data;
  std::string document;
  std::string download;
  std::vector<std::string> mount_roots;  // "/Volumes" plus /media/$USER and /run/media/$USER

  // From the environment: HOME, XDG user folders, the per-application folder, and
  // LUMENFOLD_MOUNT_ROOTS (colon-separated) in place of the default mount roots.
  static PathVars from_environment();
};

// A pattern with its variable resolved ("$HOME/**" -> "/home/u/**"); ".." components dropped.
// "/Volumes/**" gives one glob per mount root.
std::vector<PathGlob> resolve_path_pattern(const std::string& pattern, const PathVars& vars);

// The form a path is judged in: one level of symbolic link followed, the canonical form of an
// existing path, repeated separators and "." removed. Nothing when canonicalising fails.
std::optional<std::string> judged_path(const std::string& path);

// A scope's allow and deny globs.
struct PathScope {
  std::vector<PathGlob> allow;
  std::vector<PathGlob> deny;
  // From a scope list's values: plain texts, or objects with "path".
  static PathScope from_list(const ScopeList& list, const PathVars& vars);
  bool denies(const std::string& judged) const;
  bool allows(const std::string& judged) const;
};

// The file-system module's own scope: paths picked in native dialogs during this run.
class PickedScope {
 public:
  // A picked file itself; a picked folder with its direct contents, or everything below it.
  void add(const std::string& path, bool is_dir, bool recursive);
  bool allows(const std::string& judged) const;

 private:
  mutable std::mutex m_;
  std::vector<PathGlob> allow_;
};

// "forbidden path: " + path
std::string forbidden_path_text(const std::string& path);

// The file-system check: the path (already joined to its base folder) is allowed when the
// picked scope or the module scope allows it and neither denies it.
Status check_fs_path(const std::string& path, const PathScope& module_scope, const PickedScope& picked);

// The opener's checks. `program` empty means the call names none.
Status check_open_url(const std::string& url, const std::string& program, const Grant& grant);
Status check_open_path(const std::string& path, const std::string& program, const Grant& grant,
                       const PathVars& vars);

// The sidecar runner's open: the pattern must match from the first character.
Status check_shell_open(const std::string& target);
extern const char* const kShellOpenPattern;

}  // namespace lf::platform
