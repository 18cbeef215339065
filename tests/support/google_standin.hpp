// Starts tests/support/google_standin.py (Google's token endpoint and Calendar v3 on a free
// loopback port) and reads what it received.
#pragma once
#include <string>

#include "support/standin_process.hpp"

namespace lf::test {

class GoogleStandin : public StandinProcess {
 public:
  GoogleStandin();

  std::string token_uri() const { return url("/token"); }
  std::string calendar_base() const { return url("/calendar/v3/"); }

  // A credentials.json in `config_dir` whose token endpoint is this stand-in.
  void write_credentials(const std::string& config_dir, const std::string& client_id = "standin-client",
                         const std::string& client_secret = "standin-secret") const;
};

}  // namespace lf::test
