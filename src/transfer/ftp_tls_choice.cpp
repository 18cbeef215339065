#include "transfer/ftp_tls_choice.hpp"

#include <curl/curl.h>

namespace lf::transfer {

FtpTlsChoice& FtpTlsChoice::of_run() {
  static FtpTlsChoice choice;
  return choice;
}

// Before 8.10 libcurl ends a TLS 1.3 upload's data connection without waiting for the
// server's side of the shutdown (vsftpd then often answers 426 and drops the file's tail; long
// batches lose data connections with 425): TLS 1.2 is asked first. Servers that will speak
// nothing older than 1.3 are remembered for the run and get 1.3 from then on.
bool FtpTlsChoice::tls12_first() { return curl_version_info(CURLVERSION_NOW)->version_num < 0x080a00; }

long FtpTlsChoice::curl_version_range(bool allow_tls13) {
  // TLS 1.2 is the floor on every try; only the ceiling moves.
  return static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
         static_cast<long>(allow_tls13 ? CURL_SSLVERSION_MAX_DEFAULT : CURL_SSLVERSION_MAX_TLSv1_2);
}

std::string FtpTlsChoice::key(const std::string& host, uint16_t port) { return host + ":" + std::to_string(port); }

bool FtpTlsChoice::capped_first(const std::string& server) const {
  if (!tls12_first()) return false;
  std::lock_guard lock(mutex_);
  return tls13_servers_.count(server) == 0;
}

void FtpTlsChoice::needs_tls13(const std::string& server) {
  std::lock_guard lock(mutex_);
  tls13_servers_.insert(server);
}

}  // namespace lf::transfer
