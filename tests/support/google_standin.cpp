#include "support/google_standin.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace lf::test {

GoogleStandin::GoogleStandin() {
  const std::string script = std::string(LF_SOURCE_DIR) + "/tests/support/google_standin.py";
  auto started = start_announcing({"/usr/bin/python3", script, dir_ / "requests.jsonl"});
  pid_ = started.pid;
  port_ = std::atoi(started.first_line.c_str());
  if (port_ <= 0) throw std::runtime_error("the Google stand-in did not start");
}

GoogleStandin::~GoogleStandin() { stop_program(pid_); }

std::string GoogleStandin::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void GoogleStandin::configure(const nlohmann::json& change) const { post_json(url("/standin/config"), change.dump()); }

std::vector<nlohmann::json> GoogleStandin::requests(const std::string& path) const {
  std::vector<nlohmann::json> out;
  std::istringstream in(read_file(dir_ / "requests.jsonl"));
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    if (path.empty() || j["path"] == path) out.push_back(std::move(j));
  }
  return out;
}

void GoogleStandin::write_credentials(const std::string& config_dir, const std::string& client_id,
                                      const std::string& client_secret) const {
  nlohmann::ordered_json web = {{"client_id", client_id},
                                {"project_id", "standin"},
                                {"auth_uri", url("/auth")},
                                {"token_uri", token_uri()},
                                {"auth_provider_x509_cert_url", url("/certs")},
                                {"client_secret", client_secret},
                                {"redirect_uris", {"http://localhost"}}};
  write_file(config_dir + "/credentials.json", nlohmann::ordered_json{{"web", web}}.dump(2));
}

}  // namespace lf::test
