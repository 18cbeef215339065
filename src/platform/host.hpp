// The platform layer's entry point: the window shell hands every "plugin:" call here. The host
// checks the permission table, then runs the module's command and answers through `reply`
// exactly once. Replies may come from any thread; the shell takes them to its main thread.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "context/app.hpp"
#include "dispatch/command.hpp"
#include "platform/acl.hpp"
#include "platform/scope.hpp"
#include "platform/shell_services.hpp"
#include "platform/store.hpp"

namespace lf::platform {

struct HostOptions {
  PathVars vars;
  std::string data_dir;      // the per-application folder (stores, app data)
  std::string resource_dir;
  std::string exe_path;      // the program the autostart entry starts (the installed one)
  std::string autostart_dir; // $XDG_CONFIG_HOME/autostart
  bool development = false;  // developer tools may be toggled
  static HostOptions from_environment(const App& app);
};

// Anything a page holds by number: a store handle, an open file, a line reader, a watch.
struct Resource {
  virtual ~Resource() = default;
};

class PlatformHost {
 public:
  PlatformHost(App& app, ShellServices& shell, HostOptions options);
  ~PlatformHost();
  PlatformHost(const PlatformHost&) = delete;
  PlatformHost& operator=(const PlatformHost&) = delete;

  App& app() { return app_; }
  ShellServices& shell() { return shell_; }
  const HostOptions& options() const { return options_; }
  StoreRegistry& stores() { return stores_; }
  PickedScope& picked() { return picked_; }
  const PathScope& fs_scope() const { return fs_scope_; }

  uint64_t add_resource(std::shared_ptr<Resource> r);
  template <class T>
  std::shared_ptr<T> resource(uint64_t rid) {
    std::lock_guard lock(res_m_);
    auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  bool close_resource(uint64_t rid);
  // Resources held by a name instead of a number (a file written in pieces, by its path): puts
  // `r` under `name` (null leaves nothing there) and answers what was there before.
  std::shared_ptr<Resource> exchange_named(const std::string& name, std::shared_ptr<Resource> r);
  // Puts `r` under the new `name` unless `max` names beginning with `prefix` are held already;
  // answers whether it did. The count and the insertion are one step, so callers racing each
  // other never pass the bound together.
  bool add_named_within(const std::string& name, const std::string& prefix, size_t max, std::shared_ptr<Resource> r);
  // How many names beginning with `prefix` are held.
  size_t named_count(const std::string& prefix);
  template <class T>
  std::shared_ptr<T> named(const std::string& name) {
    std::lock_guard lock(res_m_);
    auto it = named_.find(name);
    return it == named_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  // Event listeners registered by the page ("event|listen").
  uint64_t add_listener(const std::string& event, const std::string& target);
  void remove_listener(const std::string& event, uint64_t id);
  bool has_listener(const std::string& event) const;

  // Saves every store and ends every watch; at exit and before a restart. Idempotent.
  void shutdown();

  // Starts a program with an argument vector (never a shell) without waiting for it.
  std::function<Status(const std::vector<std::string>&)> launch;
  // Runs a program with an argument vector and answers its exit status (-1: it did not start).
  std::function<int(const std::vector<std::string>&)> run_and_wait;
  // Replaces this process with a fresh start of the program (after `shutdown`); answers only
  // when that failed.
  std::function<Status()> reexec;

  // A module answered elsewhere (the updater): gets the command part of the key.
  using ModuleHandler =
      std::function<void(PlatformHost&, const Caller&, const std::string& command, const Json& args, Reply reply)>;
  void register_module(const std::string& module, ModuleHandler handler);
  const ModuleHandler* module_handler(std::string_view module) const;

 private:
  App& app_;
  ShellServices& shell_;
  HostOptions options_;
  StoreRegistry stores_;
  PickedScope picked_;
  PathScope fs_scope_;
  std::mutex res_m_;
  std::map<uint64_t, std::shared_ptr<Resource>> resources_;
  std::map<std::string, std::shared_ptr<Resource>> named_;
  size_t named_count_locked(const std::string& prefix) const;
  uint64_t next_rid_ = 1;
  mutable std::mutex listen_m_;
  std::multimap<std::string, std::pair<uint64_t, std::string>> listeners_;
  uint64_t next_listener_ = 1;
  std::map<std::string, ModuleHandler, std::less<>> modules_;
};

bool is_plugin_command(std::string_view name);

// Checks the call against the permission table and runs it. The ACL refusal and the module's
// failures answer error texts; nothing runs after a refusal.
void handle_plugin_call(PlatformHost& host, const Caller& caller, const std::string& name, const Json& args,
                        Reply reply);

// "Command plugin:<module>|<command> is not available on this platform"
std::string not_available_text(std::string_view key);

}  // namespace lf::platform
