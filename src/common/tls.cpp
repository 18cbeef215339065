#include "common/tls.hpp"

#include <curl/curl.h>
#include <libssh2.h>
#include <mutex>
#include <openssl/ssl.h>

namespace lf {

void init_tls() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(0, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    libssh2_init(0);
  });
}

}  // namespace lf
