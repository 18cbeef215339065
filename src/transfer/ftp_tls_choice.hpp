// Which TLS versions an FTPS connection offers, and the servers of this run that need 1.3.
//
// Invariant: the floor is TLS 1.2 on every try; only the ceiling moves. With a libcurl that
// can lose the end of a TLS 1.3 upload (before 8.10), the ceiling is 1.2 first; a server that
// refuses that for its version is asked again up to 1.3, and once such a try has logged in the
// server gets 1.3 on every later connection of the run (the set only grows).
#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace lf::transfer {

class FtpTlsChoice {
 public:
  // The one memory of the run, shared by every connection.
  static FtpTlsChoice& of_run();

  // libcurl before 8.10 ends a TLS 1.3 upload's data connection without waiting for the
  // server's side of the shutdown: TLS 1.2 is asked first.
  static bool tls12_first();
  // The CURLOPT_SSLVERSION value: TLS 1.2 the floor, 1.2 or the library's newest the ceiling.
  static long curl_version_range(bool allow_tls13);
  // "host:port", as the memory and the log name a server.
  static std::string key(const std::string& host, uint16_t port);

  // Whether the first try at this server is capped at TLS 1.2.
  bool capped_first(const std::string& server) const;
  // A try allowing 1.3 logged in after 1.2 was refused for its version.
  void needs_tls13(const std::string& server);

 private:
  FtpTlsChoice() = default;
  mutable std::mutex mutex_;
  std::set<std::string> tls13_servers_;
};

}  // namespace lf::transfer
