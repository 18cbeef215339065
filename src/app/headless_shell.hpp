// A shell without a window: runs start-up's own path and delivers calls from code.
#pragma once
#include <condition_variable>
#include <mutex>

#include "app/startup.hpp"

namespace lf {

class HeadlessShell : public Shell {
 public:
  using Loop = std::function<int(App&, Dispatcher&)>;
  explicit HeadlessShell(Loop loop, EventSink* sink) : loop_(std::move(loop)), sink_(sink) {}

  Status build(App& app, const AppConfig&, Dispatcher& dispatcher) override {
    app_ = &app;
    dispatcher_ = &dispatcher;
    app.set_event_sink(sink_);
    return {};
  }
  int run_event_loop(const std::function<void()>& setup) override {
    setup();
    return loop_(*app_, *dispatcher_);
  }
  bool minimize_window(std::string_view) override { return false; }

 private:
  Loop loop_;
  EventSink* sink_;
  App* app_ = nullptr;
  Dispatcher* dispatcher_ = nullptr;
};

// Sends one call through the dispatcher as the page would and waits for its answer.
Answer call_and_wait(Dispatcher& d, const std::string& name, const Json& args);

}  // namespace lf
