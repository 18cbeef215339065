/*
 * Decides whether a page may run a platform command, using a table assembled on first use from
 * compiled-in lists and read-only afterwards. A check looks up the whole key, lets an applying
 * denied entry win, gathers the command scopes of the applying allowed entries and attaches the
 * module's own scope. The grant it returns points into the table, so the table must outlive it.
 * Core commands skip the table and depend on the page kind alone.
 */
#include "platform/acl.hpp"

#include "platform/glob.hpp"

namespace lf::platform {

namespace {

struct ModuleGrants {
  const char* module;
  std::vector<const char*> commands;
};

// Every platform command the page may call, by module.
const std::vector<ModuleGrants>& granted_commands() {
  // Lookup is by whole key, so these names must match the caller's text exactly; a command left
  // out is refused.
  static const std::vector<ModuleGrants> g = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
      {"auth-session", {"start"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"create", "exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "remove", "rename", "stat", "watch", "write", "write_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
      {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
        "set", "values"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
        "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "set_badge_count", "theme", "title"}},
      // The delivery server's password in the system's credential store.
      {"credentials", {"get_password", "set_password", "delete_password"}},
  };
  return g;
}

// Expands the rows into one entry per command. `local` keeps its default of true and no denied
// entry is added, so these grants cover the application's own pages in window "main" and no remote
// page.
PermissionTable build_table() {
  PermissionTable t;
  for (const auto& m : granted_commands()) {
    for (const char* c : m.commands) {
      GrantEntry e;
      e.windows = {"main"};
      const std::string key = std::string("plugin:") + m.module + "|" + c;
      // The numbers must match the command_scopes slots filled below; the other commands carry no
      // command scope.
      if (key == "plugin:opener|open_url") e.scope = 1;
      if (key == "plugin:opener|open_path") e.scope = 2;
      t.allowed[key].push_back(std::move(e));
    }
  }
  // File-system patterns go in as plain text, while the opener lists wrap each value in an object
  // whose key tells an address from a path.
  ScopeList fs;
  for (const auto& p : fs_scope_patterns()) fs.allow.push_back(p);
  t.module_scopes["fs"] = fs;
  ScopeList opener;
  for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) opener.allow.push_back(Json{{"url", u}});
  t.module_scopes["opener"] = opener;
  ScopeList s1;
  for (const char* u : {"cubicasa://**", "aircontrol://**", "matterport://**", "zillow3dhome://**"})
    s1.allow.push_back(Json{{"url", u}});
  t.command_scopes[1] = s1;
  ScopeList s2;
  for (const auto& p : fs_scope_patterns()) s2.allow.push_back(Json{{"path", p}});
  t.command_scopes[2] = s2;
  return t;
}

// The page kind must fit first, then a label. A remote page must also match the entry's address
// pattern. An entry with neither windows nor webviews applies to nobody.
bool entry_applies(const GrantEntry& e, const Caller& caller) {
  if (e.local != caller.own_page) return false;
  if (!e.local && !url_pattern_matches(e.remote_pattern, caller.origin)) return false;
  // With window "main" and an empty web view label, the web view patterns are tested against
  // "main" too.
  const std::string& webview = caller.webview_label.empty() ? caller.window_label : caller.webview_label;
  for (const auto& w : e.windows)
    if (label_pattern_matches(w, caller.window_label)) return true;
  for (const auto& w : e.webviews)
    if (label_pattern_matches(w, webview)) return true;
  return false;
}

}  // namespace

const std::vector<std::string>& fs_scope_patterns() {
  static const std::vector<std::string> p = {"/**",         "$HOME/**", "$APPDATA/**", "$DOCUMENT/**",
                                             "$DOWNLOAD/**", "/Volumes/**", "C:/**",     "D:/**",
                                             "E:/**",       "F:/**",    "G:/**",       "H:/**"};
  return p;
}

const PermissionTable& permission_table() {
  static const PermissionTable t = build_table();
  return t;
}

std::string acl_refusal_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

// Starting at position 0, rfind can match only at the front, so the rest of the name is not
// searched.
bool is_plugin_command(std::string_view name) { return name.rfind("plugin:", 0) == 0; }

// A denied entry refuses only when it applies to this caller; otherwise the allowed entries still
// decide. An unknown key and a key whose entries all miss the caller get the same text.
Result<Grant> check_permission(const PermissionTable& table, std::string_view key, const Caller& caller) {
  if (auto d = table.denied.find(key); d != table.denied.end()) {
    for (const auto& e : d->second)
      if (entry_applies(e, caller)) return err(acl_refusal_text(key));
  }
  auto a = table.allowed.find(key);
  if (a == table.allowed.end()) return err(acl_refusal_text(key));
  Grant g;
  bool any = false;
  for (const auto& e : a->second) {
    // Entries add up: two applying entries with different scopes yield both lists, and a scope
    // number without a list adds nothing.
    if (!entry_applies(e, caller)) continue;
    any = true;
    if (e.scope) {
      if (auto s = table.command_scopes.find(*e.scope); s != table.command_scopes.end()) {
        g.command_scope.allow.insert(g.command_scope.allow.end(), s->second.allow.begin(), s->second.allow.end());
        g.command_scope.deny.insert(g.command_scope.deny.end(), s->second.deny.begin(), s->second.deny.end());
      }
    }
  }
  if (!any) return err(acl_refusal_text(key));
  // "plugin:<module>|<command>"
  const auto bar = key.find('|');
  // 7 is the length of "plugin:". In "plugin:opener|open_url" the bar is at 13, so 6 characters
  // give "opener". The key must be at least 7 long, or substr throws; the keys build_table makes
  // all are.
  const std::string_view module = key.substr(7, bar == std::string_view::npos ? std::string_view::npos : bar - 7);
  if (auto m = table.module_scopes.find(module); m != table.module_scopes.end()) g.module_scope = &m->second;
  return g;
}

Result<void> check_core_command(std::string_view name, const Caller& caller) {
  if (!caller.own_page) return err(acl_refusal_text(name));
  return {};
}

}  // namespace lf::platform
