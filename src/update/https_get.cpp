/*
 * Downloads one https body into memory through libcurl. https_get and the write callback share one
 * Transfer: on_body checks, counts and stores each piece, and when it must refuse one it records
 * the reason there and returns 0, which makes libcurl abort. https_get then reads those reasons
 * before libcurl's own result code, because the abort by itself would show up only as a generic
 * write error.
 */
#include "update/https_get.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>

#include "common/ascii.hpp"
#include "common/tls.hpp"

namespace lf::update {
namespace {

struct Transfer {
  const BodyProgress* progress = nullptr;
  uint64_t max_bytes = 0;
  CURL* handle = nullptr;
  std::string body;
  bool started = false;
  long refused_status = 0;
  bool too_large = false;
  std::string hook_failure;  // a progress hook threw; nothing may unwind through libcurl
};

void announce(Transfer& t) {
  if (t.started) return;
  // Set before the hook runs, so a hook that throws is not called a second time, and the late call
  // in https_get does nothing once a piece has arrived.
  t.started = true;
  if (!t.progress->started) return;
  curl_off_t len = -1;
  curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  t.progress->started(len >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(len)) : std::nullopt);
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    t.refused_status = status;  // do not report an error page's bytes as the download
    return 0;
  }
  // Checked before appending, so the body never grows past the limit: with max_bytes 100 and 90
  // bytes held, a piece of 10 is kept and one of 11 ends the transfer.
  if (t.body.size() + len > t.max_bytes) {
    t.too_large = true;
    return 0;
  }
  try {
    announce(t);
    t.body.append(data, len);
    if (t.progress->chunk) t.progress->chunk(len);
  } catch (const std::exception& e) {
    t.hook_failure = e.what();
    return 0;
  }
  return len;
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && starts_with_ascii_ci(url, scheme);
}

Result<std::string> https_get(const std::string& url, uint64_t max_bytes, const BodyProgress& progress) {
  if (!is_https_url(url)) return err("Only https addresses are accepted for updates: " + url);
  init_tls();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return err("Could not start a download.");
  Transfer t;
  t.progress = &progress;
  t.max_bytes = max_bytes;
  t.handle = h.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  set_client_limits(c, 60);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (t.too_large) return err("The download from " + url + " is larger than an update may be.");
  if (!t.hook_failure.empty()) return err("The download from " + url + " was stopped: " + t.hook_failure);
  // A refusal without a body never reaches on_body, so the final status is tested as well.
  if (t.refused_status || (rc == CURLE_OK && status != 200))
    return err("The update server answered HTTP " + std::to_string(t.refused_status ? t.refused_status : status) +
               " for " + url);
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return err("Could not download " + url + ": " + detail);
  }
  try {
    // An empty 200 body never reaches on_body, so the size is announced here.
    announce(t);
  } catch (const std::exception& e) {
    return err("The download from " + url + " was stopped: " + e.what());
  }
  return std::move(t.body);
}

}  // namespace lf::update
