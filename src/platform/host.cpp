/*
 * Runs the platform side of plugin calls and owns the state they share. handle_plugin_call checks
 * permission, splits the name into module and command, and passes the call to a registered handler
 * or a built-in function, on the blocking pool when the command may wait. PlatformHost keeps
 * resources by id and by name under one mutex and listeners under another. Resources are taken out
 * under the lock and destroyed after it is released, because their destructors may be slow.
 */
#include "platform/host.hpp"
#include "update/updater.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "release_settings.hpp"
#include "common/app_paths.hpp"
#include "common/log.hpp"
#include "common/os_error.hpp"
#include "common/xdg_dirs.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/modules.hpp"

extern char** environ;

namespace lf::platform {

namespace {

// The pointers refer into argv, which must stay alive and unchanged until the spawn call returns.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Child gets /dev/null for its standard streams: nothing it prints reaches our log.
Result<pid_t> spawn_quiet(const std::vector<std::string>& argv) {
  if (argv.empty()) return err("no program to start");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  // A child inherits the calling thread's blocked signals and the process's ignored ones. An empty
  // mask and the default action for SIGPIPE let the new program start in the usual state, whatever
  // this process has set.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t dfl;
  sigemptyset(&dfl);
  sigaddset(&dfl, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &dfl);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  auto args = c_argv(argv);
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return err("Failed to start " + argv[0] + ": " + os_error_text(rc));
  return pid;
}

Status default_launch(const std::vector<std::string>& argv) {
  auto pid = spawn_quiet(argv);
  if (!pid) return err(pid.error());
  // A finished child stays a zombie until its parent waits for it; this thread does that while the
  // caller goes on. Success therefore means started, not finished.
  std::thread([p = *pid] {
    int st;
    while (::waitpid(p, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

// Blocks until the program is done. Gives its exit code, 0 to 255, or -1 if it did not start or
// was ended by a signal.
int default_run_and_wait(const std::vector<std::string>& argv) {
  auto pid = spawn_quiet(argv);
  if (!pid) return -1;
  int st = 0;
  while (::waitpid(*pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Modules whose commands touch the disk, other programs or D-Bus run on the blocking pool;
// of the store, the commands that read or write its file (the rest work in memory).
bool runs_blocking(std::string_view module, std::string_view command) {
  if (module == "store") return command == "load" || command == "reload" || command == "save";
  return module == "fs" || module == "opener" || module == "shell" || module == "notification" ||
         module == "autostart" || module == "credentials";
}

}  // namespace

HostOptions HostOptions::from_environment(const App& app) {
  HostOptions o;
  o.vars = PathVars::from_environment();
  auto cfg = app.config_dir();
  o.data_dir = cfg ? *cfg : o.vars.app_data;
  // Path variables and stores must agree on one folder, whichever of the two sources supplied it.
  o.vars.app_data = o.data_dir;
  auto res = app.resource_dir();
  o.resource_dir = res ? *res : std::string();
  o.exe_path = program_for_login(std::string(build::installed_program));
  o.autostart_dir = xdg_config_home() + "/autostart";
#ifdef NDEBUG
  o.development = false;
#else
  o.development = true;
#endif
  return o;
}

PlatformHost::PlatformHost(App& app, ShellServices& shell, HostOptions options)
    : app_(app), shell_(shell), options_(std::move(options)), stores_(app.runtime().io(), options_.data_dir) {
  auto grant_fs = permission_table().module_scopes.find("fs");
  if (grant_fs != permission_table().module_scopes.end())
    fs_scope_ = PathScope::from_list(grant_fs->second, options_.vars);
  launch = default_launch;
  run_and_wait = default_run_and_wait;
  // The executable path captured at start names the new program after an update swap.
  reexec = [this] { return update::restart(app_.args); };
}

PlatformHost::~PlatformHost() { shutdown(); }

void PlatformHost::shutdown() {
  // Both steps may run again (a restart that failed, then the exit): each is idempotent.
  stores_.save_all();
  // Swapping out the tables makes a second run find them empty. A file watch joins its thread when
  // destroyed, so destructors must not run while res_m_ is held.
  std::map<uint64_t, std::shared_ptr<Resource>> all;
  std::map<std::string, std::shared_ptr<Resource>> named;
  {
    std::lock_guard lock(res_m_);
    all.swap(resources_);
    named.swap(named_);
  }
  all.clear();  // ends watches and closes files outside the lock
  named.clear();
}

// Replaces the entry, or with a null r just removes it. The old object is returned instead of
// dropped, so its destructor runs in the caller after the lock is released.
std::shared_ptr<Resource> PlatformHost::exchange_named(const std::string& name, std::shared_ptr<Resource> r) {
  std::lock_guard lock(res_m_);
  std::shared_ptr<Resource> old;
  auto it = named_.find(name);
  if (it != named_.end()) {
    old = std::move(it->second);
    named_.erase(it);
  }
  if (r) named_.emplace(name, std::move(r));
  return old;
}

bool PlatformHost::add_named_within(const std::string& name, const std::string& prefix, size_t max,
                                    std::shared_ptr<Resource> r) {
  // Count and insertion share one lock; counting first through named_count would let two callers
  // both see 7 of 8 and both insert. False also comes back when the name is taken.
  std::lock_guard lock(res_m_);
  if (named_count_locked(prefix) >= max) return false;
  return named_.emplace(name, std::move(r)).second;
}

size_t PlatformHost::named_count(const std::string& prefix) {
  std::lock_guard lock(res_m_);
  return named_count_locked(prefix);
}

size_t PlatformHost::named_count_locked(const std::string& prefix) const {
  size_t held = 0;
  // named_ is ordered, so names with a common prefix lie side by side: lower_bound finds the first
  // and the loop ends at the first name without it.
  for (auto it = named_.lower_bound(prefix); it != named_.end() && it->first.starts_with(prefix); ++it) ++held;
  return held;
}

uint64_t PlatformHost::add_resource(std::shared_ptr<Resource> r) {
  std::lock_guard lock(res_m_);
  // Ids count upward and are not given out again, so an old id held by a page cannot reach a newer
  // resource.
  const uint64_t rid = next_rid_++;
  resources_.emplace(rid, std::move(r));
  return rid;
}

bool PlatformHost::close_resource(uint64_t rid) {
  // Declared ahead of the lock so that it outlives it: the resource is destroyed with res_m_ free.
  // A call still holding its own pointer keeps the resource alive until it ends.
  std::shared_ptr<Resource> gone;
  {
    std::lock_guard lock(res_m_);
    auto it = resources_.find(rid);
    if (it == resources_.end()) return false;
    gone = std::move(it->second);
    resources_.erase(it);
  }
  return true;
}

uint64_t PlatformHost::add_listener(const std::string& event, const std::string& target) {
  std::lock_guard lock(listen_m_);
  const uint64_t id = next_listener_++;
  listeners_.emplace(event, std::make_pair(id, target));
  return id;
}

void PlatformHost::remove_listener(const std::string& event, uint64_t id) {
  std::lock_guard lock(listen_m_);
  auto [b, e] = listeners_.equal_range(event);
  for (auto it = b; it != e; ++it)
    if (it->second.first == id) {
      listeners_.erase(it);
      return;
    }
}

bool PlatformHost::has_listener(const std::string& event) const {
  std::lock_guard lock(listen_m_);
  return listeners_.count(event) > 0;
}

void PlatformHost::register_module(const std::string& module, ModuleHandler handler) {
  // No lock is taken here, and module_handler hands out a pointer into modules_, so registration
  // belongs before the first call.
  modules_[module] = std::move(handler);
}

const PlatformHost::ModuleHandler* PlatformHost::module_handler(std::string_view module) const {
  auto it = modules_.find(module);
  return it == modules_.end() ? nullptr : &it->second;
}

std::string not_available_text(std::string_view key) {
  return "Command " + std::string(key) + " is not available on this platform";
}

namespace modules {

std::string unknown_command_text(const std::string& command) { return "Command " + command + " not found"; }

}  // namespace modules

void handle_plugin_call(PlatformHost& host, const Caller& caller, const std::string& name, const Json& args,
                        Reply reply) {
  reply = answer_once(std::move(reply));  // a module that answers, then throws, still answers once
  // Comes before the module is looked at, so a refused call gets the permission error whether or
  // not the module exists.
  auto grant = check_permission(permission_table(), name, caller);
  if (!grant) {
    reply(Answer::failure(grant.error()));
    return;
  }
  const auto bar = name.find('|');
  if (bar == std::string::npos) {
    reply(Answer::failure(modules::unknown_command_text(name)));
    return;
  }
  const std::string module = name.substr(7, bar - 7);
  const std::string command = name.substr(bar + 1);

  if (module == "menu" || module == "tray" || module == "image") {
    reply(Answer::failure(not_available_text(name)));
    return;
  }
  if (module == "auth-session") {
    reply(Answer::failure("The system sign-in sheet is not available on this platform; sign in through the browser"));
    return;
  }
  if (const auto* handler = host.module_handler(module)) {
    (*handler)(host, caller, command, args, std::move(reply));
    return;
  }

  using Fn = void (*)(const modules::Ctx&);
  static const std::map<std::string, Fn, std::less<>> table = {
      {"app", modules::app},
      {"os", modules::os},
      {"path", modules::path},
      {"event", modules::event},
      {"resources", modules::resources},
      {"process", modules::process},
      {"window", modules::window},
      {"webview", modules::webview},
      {"dialog", modules::dialog},
      {"store", modules::store},
      {"fs", modules::fs},
      {"opener", modules::opener},
      {"shell", modules::shell},
      {"notification", modules::notification},
      {"autostart", modules::autostart},
      {"credentials", modules::credentials},
  };
  auto it = table.find(module);
  if (it == table.end()) {
    reply(Answer::failure(modules::unknown_command_text(command)));
    return;
  }
  const Fn fn = it->second;
  // All but host is captured by value, since the job may run on another thread after this function
  // has returned; host must outlive it. The context refers to these copies, so a module must not
  // keep it past its own return.
  auto run = [&host, caller, g = std::move(grant).value(), command, args, reply = std::move(reply), fn]() {
    CallArgs a(args, command);
    modules::Ctx ctx{host, caller, g, command, a, reply};
    try {
      fn(ctx);
    } catch (const std::exception& e) {
      // An exception becomes a failed answer, so the page is not left waiting.
      reply(Answer::failure(std::string("Thread error: ") + e.what()));
    }
  };
  if (runs_blocking(module, command)) host.app().runtime().spawn_blocking(std::move(run));
  else run();
}

}  // namespace lf::platform
