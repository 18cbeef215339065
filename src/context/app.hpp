// The running application as commands see it: shared state, runtime, folders, events.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "context/state_registry.hpp"
#include "common/json_util.hpp"
#include "common/result.hpp"
#include "context/runtime.hpp"

namespace lf {

// Receives the core's events. A window shell hands them to its main thread before they
// reach the page; the headless driver prints them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

// A platform service registered at start-up, with the settings it was given.
struct PlatformService {
  std::string name;
  Json settings;
};

class App {
 public:
  App();
  ~App();

  StateRegistry& state() { return state_; }
  const StateRegistry& state() const { return state_; }
  Runtime& runtime() { return *runtime_; }

  void set_event_sink(EventSink* sink);
  // Sends an event to the page; safe from any thread.
  void emit(std::string_view name, const Json& payload = nullptr);

  Result<std::string> config_dir() const;
  Result<std::string> resource_dir() const;

  void register_service(PlatformService service) { services_.push_back(std::move(service)); }
  const std::vector<PlatformService>& services() const { return services_; }

  // The program's arguments, as given (argv[0] first).
  std::vector<std::string> args;

 private:
  StateRegistry state_;
  std::unique_ptr<Runtime> runtime_;
  std::mutex sink_mutex_;
  EventSink* sink_ = nullptr;
  std::vector<PlatformService> services_;
};

}  // namespace lf
