// Start-up shared by the window and the headless driver: one code path, two shells.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.hpp"
#include "common/tls.hpp"
#include "context/app.hpp"
#include "dispatch/dispatcher.hpp"

namespace lf {

// What a window shell offers start-up. The shell owns the event loop; the core never
// touches GTK.
class Shell {
 public:
  virtual ~Shell() = default;
  // Builds the application on the shell (creates its event loop and services).
  virtual Status build(App& app, const AppConfig& config, Dispatcher& dispatcher) = 0;
  // Runs the event loop: creates the configured windows, calls `setup` once before any call
  // from the page is delivered, then runs until the user quits. Returns the exit status.
  virtual int run_event_loop(const std::function<void()>& setup) = 0;
  // Minimizes the window with this label; false when there is none or it cannot be.
  virtual bool minimize_window(std::string_view label) = 0;
};

// Exactly these 11 bytes, compared with each whole argument.
bool has_minimized_flag(const std::vector<std::string>& args);

// Builds the configuration on its own thread with an 8 MiB stack.
using ConfigBuilder = std::function<Result<AppConfig>()>;
Result<AppConfig> build_config_on_large_stack(const ConfigBuilder& builder = build_app_config);

// The set-up step: starts the video stream server, registers its port and honours
// --minimized. A failure to start the server ends the process.
void setup_step(App& app, Shell& shell);

// Start-up: TLS, services, shared state, set-up step, command table, configuration, build,
// event loop. Returns the exit status (101 for a start-up failure, with its text on stderr).
int run(Shell& shell, int argc, char** argv, const ConfigBuilder& build = build_app_config);

// The assembled core that `run` hands to the shell, for shells that need it.
struct Core {
  App app;
  std::unique_ptr<Dispatcher> dispatcher;
};

// Steps 1–7 of start-up: everything before the configuration and the shell build.
std::unique_ptr<Core> assemble_core(int argc, char** argv);

}  // namespace lf
