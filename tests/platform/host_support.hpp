// A platform host without a window, for the module tests.
#pragma once
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.hpp"
#include "support/test_support.hpp"

namespace lf::test {

// Keeps events in the order they were emitted. The lock lets a test read them while another thread
// emits.
class RecordingSink : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(m_);
    events_.emplace_back(std::string(name), payload);
  }
  // Returns a copy, since a reference would be read after the lock is released.
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(m_);
    return events_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<std::string, Json>> events_;
};

// `home`, `app`, `sink` and `shell` are declared before `host`, so they outlive it on destruction;
// keep that order, as the host is built on them.
struct HostFixture {
  TempDir home;
  App app;
  RecordingSink sink;
  platform::HeadlessShellServices shell;
  std::unique_ptr<platform::PlatformHost> host;
  std::mutex m;
  std::vector<std::vector<std::string>> launched;
  int restarts = 0;

  HostFixture() {
    app.set_event_sink(&sink);
    platform::HostOptions o;
    o.vars.home = home.path();
    o.vars.app_data = home / ".config/com.lumen.fold";
    o.vars.document = home / "Documents";
    o.vars.download = home / "Downloads";
    o.vars.mount_roots = {"/Volumes", home / "media"};
    o.data_dir = o.vars.app_data;
    o.resource_dir = home / "share";
    // The space in this path makes the autostart test cover quoting.
    o.exe_path = "/opt/lumen fold/bin/lumenfold";
    o.autostart_dir = home / ".config/autostart";
    host = std::make_unique<platform::PlatformHost>(app, shell, o);
    // Records the argument vector instead of starting a program.
    host->launch = [this](const std::vector<std::string>& argv) -> Status {
      std::lock_guard lock(m);
      launched.push_back(argv);
      return {};
    };
    host->run_and_wait = [](const std::vector<std::string>&) { return 1; };
    host->reexec = [this]() -> Status {
      ++restarts;
      return {};
    };
  }

  static platform::Caller main_window() { return {"main", true, "lumenfold://localhost", ""}; }

  // Turns the callback answer into a blocking call. The promise and counter are shared, so a reply
  // after the timeout still finds them alive, and only the first reply is kept, because setting a
  // promise twice throws.
  Answer call(const std::string& name, const Json& args = Json::object(),
              const platform::Caller& caller = main_window()) {
    auto done = std::make_shared<std::promise<Answer>>();
    auto fut = done->get_future();
    auto count = std::make_shared<std::atomic<int>>(0);
    platform::handle_plugin_call(*host, caller, name, args, [done, count](Answer a) {
      if (count->fetch_add(1) == 0) done->set_value(std::move(a));
    });
    if (fut.wait_for(lf::test::scaled(std::chrono::seconds(20))) != std::future_status::ready)
      return Answer::failure("no answer within 20 s");
    return fut.get();
  }

  std::vector<std::vector<std::string>> launches() {
    std::lock_guard lock(m);
    return launched;
  }
};

// A successful value is dumped as JSON, so a string keeps its quotes.
inline std::string answer_text(const Answer& a) { return a.ok ? a.value.dump() : "ERR " + a.error; }

}  // namespace lf::test
