// Starts tests/support/notify_standin.py (the notification service's HTTP paths and its live
// WebSocket /live on a free loopback port) and reads what it received.
#pragma once
#include <string>

#include "support/standin_process.hpp"

namespace lf::test {

class NotifyStandin : public StandinProcess {
 public:
  NotifyStandin();

  // The service's base address, as LUMENFOLD_NOTIFY_BASE_URL takes it.
  std::string base_url() const { return url(""); }

  // Sends `message` on every open live socket.
  void push(const nlohmann::json& message) const;
};

}  // namespace lf::test
