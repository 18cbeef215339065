#include "common/tls.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <libssh2.h>
#include <mutex>
#include <openssl/ssl.h>

namespace lf {

void init_crypto() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(0, nullptr);
    libssh2_init(0);
  });
}

void init_tls() {
  static std::once_flag once;
  std::call_once(once, [] {
    init_crypto();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

void verify_tls_peer(void* curl_easy_handle) {
  CURL* c = static_cast<CURL*>(curl_easy_handle);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) curl_easy_setopt(c, CURLOPT_CAINFO, f);
  if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) curl_easy_setopt(c, CURLOPT_CAPATH, d);
}

void set_client_limits(void* curl_easy_handle, long stall_seconds) {
  CURL* c = static_cast<CURL*>(curl_easy_handle);
  verify_tls_peer(c);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_seconds);
}

}  // namespace lf
