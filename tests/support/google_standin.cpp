#include "support/google_standin.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lf::test {

GoogleStandin::GoogleStandin() {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::string script = std::string(LF_SOURCE_DIR) + "/tests/support/google_standin.py";
  std::vector<std::string> args = {"/usr/bin/python3", script, dir_ / "requests.jsonl"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the Google stand-in");
  }
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the Google stand-in did not start");
}

GoogleStandin::~GoogleStandin() {
  ::kill(pid_, SIGTERM);
  int st;
  ::waitpid(pid_, &st, 0);
}

std::string GoogleStandin::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void GoogleStandin::configure(const nlohmann::json& change) const {
  CURL* c = curl_easy_init();
  const std::string body = change.dump();
  const std::string address = url("/standin/config");
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK || status != 200) throw std::runtime_error("the Google stand-in refused its configuration");
}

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
