/*
 * Takes a shell from program arguments to a running event loop. `run` assembles the core
 * (services, shared state, dispatcher), builds the configuration on a separate thread, hands both
 * to the shell and enters its loop, which calls `setup_step` through a callback. Failures of the
 * configuration or the shell's build are logged and become exit status 101. The core is owned by
 * `run` and outlives the event loop, so the references given to the shell and the callback stay
 * valid throughout.
 */
#include "app/startup.hpp"

#include <cstdio>
#include <cstring>
#include <pthread.h>

#include "app/command_table.hpp"
#include "calendar/auth_cache.hpp"
#include "common/app_paths.hpp"
#include "common/log.hpp"
#include "common/part_file.hpp"
#include "common/os_error.hpp"
#include "media/video_server.hpp"
#include "transfer/state.hpp"

namespace lf {

bool has_minimized_flag(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a.size() == 11 && std::memcmp(a.data(), "--minimized", 11) == 0) return true;
  return false;
}

namespace {

// Lives on the stack of `build_config_on_large_stack`, which joins the thread before it reads
// `result`. The builder is only pointed to, for the same reason.
struct ConfigJob {
  const ConfigBuilder* builder;
  Result<AppConfig> result = err("the configuration was not built");
};

void* config_thread_main(void* p) {
  pthread_setname_np(pthread_self(), "gen-context");
  auto* job = static_cast<ConfigJob*>(p);
  try {
    job->result = (*job->builder)();
  } catch (const std::exception& e) {
    // An exception leaving a thread's start function would end the process, so it is turned into
    // an error result here.
    job->result = err(e.what());
  }
  return nullptr;
}

// Both ends are included. The empty entry at index 0 makes the numbering start at 1; start-up
// calls this for 1 to 8 and for 9 to 11, with the shared state registered in between.
void register_platform_services(App& app, int first, int last) {
  static const char* names[] = {"",
                                "web-authentication",
                                "os",
                                "shell",
                                "dialog",
                                "opener",
                                "store",
                                "fs",
                                "notification",
                                "updater",
                                "process",
                                "autostart"};
  for (int i = first; i <= last; ++i) {
    Json settings = Json::object();
    // Only "autostart" has settings: its argument is the same flag that `has_minimized_flag` looks
    // for.
    if (i == 11) settings = {{"mode", "launch-agent"}, {"args", Json::array({"--minimized"})}};
    app.register_service({names[i], settings});
  }
}

// Hidden part files of downloads and writes are recorded while written; those a killed run
// left are removed now.
// Nothing is created here: a start that does nothing else leaves no folder behind.
void sweep_part_files() {
  auto dir = config_dir();
  if (!dir) return;
  const std::string records = *dir + "/part-files";
  if (size_t n = start_part_file_records(records))
    log_line("Removed " + std::to_string(n) + " unfinished download file" + (n == 1 ? "" : "s") + " left by an earlier run");
}

}  // namespace

Result<AppConfig> build_config_on_large_stack(const ConfigBuilder& builder) {
  ConfigJob job{&builder};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t tid;
  // pthread_create returns its error number instead of setting errno, so the message below is made
  // from `rc`.
  const int rc = pthread_create(&tid, &attr, config_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return err("Failed to spawn the thread that creates the generated context with an 8 MiB stack: " +
               os_error_text(rc));
  pthread_join(tid, nullptr);
  if (!job.result) return err(job.result.error() + "\nThe generated configuration failed while it was being created.");
  return job.result;
}

// Every argument is copied, the program's name included. Part files of an earlier run are swept
// before the services, state and dispatcher exist, so no command of this run can be writing one
// yet.
std::unique_ptr<Core> assemble_core(int argc, char** argv) {
  auto core = std::make_unique<Core>();
  App& app = core->app;
  for (int i = 0; i < argc; ++i) app.args.emplace_back(argv[i]);
  sweep_part_files();
  register_platform_services(app, 1, 8);
  app.state().emplace<calendar::GoogleAuthCache>();
  app.state().manage(transfer::FtpState::make_default());
  app.state().manage(transfer::UploadState::make_default());
  register_platform_services(app, 9, 11);
  core->dispatcher = std::make_unique<Dispatcher>(app, build_command_table());
  return core;
}

void setup_step(App& app, Shell& shell) {
  auto server = media::start_server(app.runtime(), own_origins());
  if (!server) {
    log_error(server.error());
    // The set-up callback returns nothing, so a failure here cannot travel back to `run` as an
    // exit status.
    std::abort();
  }
  // Port and token are kept as separate state types, stored before the set-up step returns and so
  // before the page's first call.
  app.state().manage(media::VideoServerPort{server->port});
  app.state().manage(media::VideoStreamToken{server->token});
  if (has_minimized_flag(app.args)) shell.minimize_window("main");
}

int run(Shell& shell, int argc, char** argv, const ConfigBuilder& build) {
  auto core = assemble_core(argc, argv);
  auto config = build_config_on_large_stack(build);
  if (!config) {
    log_error(config.error());
    return 101;
  }
  if (auto built = shell.build(core->app, *config, *core->dispatcher); !built) {
    log_error("Failed to build the application: " + built.error());
    return 101;
  }
  // The callback captures by reference, which holds because the shell's loop runs inside this
  // call.
  return shell.run_event_loop([&] { setup_step(core->app, shell); });
}

}  // namespace lf
