// Starts tests/support/notify_standin.py (the notification service's HTTP paths and its live
// WebSocket /live on a free loopback port) and reads what it received.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace lf::test {

class NotifyStandin {
 public:
  NotifyStandin();
  ~NotifyStandin();
  NotifyStandin(const NotifyStandin&) = delete;
  NotifyStandin& operator=(const NotifyStandin&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  // The service's base address, as LUMENFOLD_NOTIFY_BASE_URL takes it.
  std::string base_url() const { return url(""); }

  // Merges these keys into the stand-in's behaviour (see the script's usage text).
  void configure(const nlohmann::json& change) const;
  // Sends `message` on every open live socket.
  void push(const nlohmann::json& message) const;

  // Every request received so far, oldest first; `path` narrows to one path.
  std::vector<nlohmann::json> requests(const std::string& path = "") const;

 private:
  TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace lf::test
