// The permission table of platform commands and the check that runs before any of them.
// The table is data compiled into the program; nothing changes it while the program runs.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_util.hpp"
#include "common/result.hpp"

namespace lf::platform {

// Who is calling: the window's label, whether the page is one of the application's own
// (served from the embedded files), and the page's address.
struct Caller {
  std::string window_label;
  bool own_page = false;
  std::string origin;
  std::string webview_label;  // empty: the window's single web view carries the window's label
};

struct GrantEntry {
  bool local = true;               // applies to the application's own pages
  std::string remote_pattern;      // for a remote entry: the page addresses it applies to
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<uint64_t> scope;   // key into the command scopes
};

// Allow and deny values: plain path-pattern texts, or objects {"path": ...} / {"url": ...}.
struct ScopeList {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  std::map<uint64_t, ScopeList> command_scopes;
  std::map<std::string, ScopeList, std::less<>> module_scopes;
};

// The program's table (built once, read-only).
const PermissionTable& permission_table();

// The twelve path patterns of the file-system scope, in their order.
const std::vector<std::string>& fs_scope_patterns();

// What a granted call hands its module.
struct Grant {
  const ScopeList* module_scope = nullptr;  // the module's own scope, if it has one
  ScopeList command_scope;                  // union of the applying entries' command scopes
};

// "Command " + key + " not allowed by ACL"
std::string acl_refusal_text(std::string_view key);

bool is_plugin_command(std::string_view name);  // starts with "plugin:"

// Denied grants first, then the allowed entries that fit the page kind and the window or
// webview label. Refusal answers the ACL text.
Result<Grant> check_permission(const PermissionTable& table, std::string_view key, const Caller& caller);

// A core command (no "plugin:" prefix) is accepted from the application's own pages only.
Result<void> check_core_command(std::string_view name, const Caller& caller);

}  // namespace lf::platform
