// Shared helpers of the transfer tests: answer lines of the headless driver, log counting,
// and an in-process core for tests that need events over time or hold the connection.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/headless_shell.hpp"
#include "app/startup.hpp"
#include "support/test_support.hpp"

namespace lf::test {

// The driver's answer lines (events and log lines left out).
inline std::vector<std::string> answers(const RunResult& r) {
  std::vector<std::string> out;
  for (const auto& l : r.lines()) {
    if (l.rfind("ERR ", 0) == 0 || l == "null" || l == "true" || l == "false" || (!l.empty() && (l[0] == '"' || l[0] == '[' || l[0] == '{')))
      out.push_back(l);
  }
  return out;
}

inline size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

inline Json connect_args(uint16_t port, const std::string& mode, const std::string& password = "Secr3t-pw",
                         const std::string& user = "lfxfer") {
  return Json{{"host", "127.0.0.1"}, {"port", port}, {"username", user}, {"password", password}, {"tlsMode", mode}};
}

// The real core without a window, collecting its events.
class InProcessCore : public EventSink {
 public:
  InProcessCore() {
    static char name[] = "lumenfold-test";
    char* argv[] = {name, nullptr};
    core_ = assemble_core(1, argv);
    core_->app.set_event_sink(this);
  }
  ~InProcessCore() override { core_->app.set_event_sink(nullptr); }

  Answer call(const std::string& name, const Json& args = Json::object()) {
    return call_and_wait(*core_->dispatcher, name, args);
  }
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(m_);
    events_.emplace_back(std::string(name), payload);
    cv_.notify_all();
  }
  size_t event_count(const std::string& name) {
    std::lock_guard lock(m_);
    size_t n = 0;
    for (const auto& [k, v] : events_) n += k == name;
    return n;
  }
  std::vector<Json> events(const std::string& name) {
    std::lock_guard lock(m_);
    std::vector<Json> out;
    for (const auto& [k, v] : events_)
      if (k == name) out.push_back(v);
    return out;
  }
  App& app() { return core_->app; }

 private:
  std::unique_ptr<Core> core_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

// The upload log's messages, in order.
inline std::vector<std::string> log_messages(InProcessCore& core) {
  std::vector<std::string> out;
  for (const auto& e : core.events("upload-log")) out.push_back(e["message"].get<std::string>());
  return out;
}

inline bool has_message(InProcessCore& core, const std::string& text) {
  for (const auto& m : log_messages(core))
    if (m == text) return true;
  return false;
}

}  // namespace lf::test
