// Starts tests/support/google_standin.py (Google's token endpoint and Calendar v3 on a free
// loopback port) and reads what it received.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "support/test_support.hpp"

namespace lf::test {

class GoogleStandin {
 public:
  GoogleStandin();
  ~GoogleStandin();
  GoogleStandin(const GoogleStandin&) = delete;
  GoogleStandin& operator=(const GoogleStandin&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  std::string token_uri() const { return url("/token"); }
  std::string calendar_base() const { return url("/calendar/v3/"); }

  // Merges these keys into the stand-in's behaviour (see the script's usage text).
  void configure(const nlohmann::json& change) const;

  // Every request received so far, oldest first; `path` narrows to one path.
  std::vector<nlohmann::json> requests(const std::string& path = "") const;

  // A credentials.json in `config_dir` whose token endpoint is this stand-in.
  void write_credentials(const std::string& config_dir, const std::string& client_id = "standin-client",
                         const std::string& client_secret = "standin-secret") const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace lf::test
