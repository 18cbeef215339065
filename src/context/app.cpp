#include "context/app.hpp"

#include "common/app_paths.hpp"

namespace lf {

App::App() : runtime_(std::make_unique<Runtime>()) {}
App::~App() = default;

void App::set_event_sink(EventSink* sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = sink;
}

void App::emit(std::string_view name, const Json& payload) {
  std::lock_guard lock(sink_mutex_);
  if (sink_) sink_->emit(name, payload);
}

Result<std::string> App::config_dir() const { return lf::config_dir(); }
Result<std::string> App::resource_dir() const { return lf::resource_dir(); }

}  // namespace lf
