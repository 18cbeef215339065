#include "support/google_standin.hpp"

namespace lf::test {

GoogleStandin::GoogleStandin() : StandinProcess("google_standin.py", {}, "Google") {}

void GoogleStandin::write_credentials(const std::string& config_dir, const std::string& client_id,
                                      const std::string& client_secret) const {
  // ordered_json keeps the keys in the order written here, where plain json would sort them.
  nlohmann::ordered_json web = {{"client_id", client_id},
                                {"project_id", "standin"},
                                {"auth_uri", url("/auth")},
                                {"token_uri", token_uri()},
                                {"auth_provider_x509_cert_url", url("/certs")},
                                {"client_secret", client_secret},
                                {"redirect_uris", {"http://localhost"}}};
  // write_file creates config_dir if needed and replaces an earlier credentials.json.
  write_file(config_dir + "/credentials.json", nlohmann::ordered_json{{"web", web}}.dump(2));
}

}  // namespace lf::test
