#include "calendar/google_http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "common/tls.hpp"
#include "common/url_text.hpp"

namespace lf::calendar {
namespace {

constexpr size_t kMaxBody = 64 * 1024 * 1024;

struct Sink {
  std::string body;
  bool too_large = false;
  const std::atomic<bool>* abandon = nullptr;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& s = *static_cast<Sink*>(user);
  const size_t len = size * n;
  if (s.body.size() + len > kMaxBody) {
    s.too_large = true;
    return 0;
  }
  s.body.append(data, len);
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* s = static_cast<Sink*>(user);
  return s->abandon && s->abandon->load() ? 1 : 0;
}

}  // namespace

bool is_allowed_google_address(std::string_view url) { return is_https_or_loopback_address(url); }

HttpClient::HttpClient() : handle_((init_tls(), curl_easy_init())) {}

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(handle_);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& req, const std::atomic<bool>* abandon) {
  std::lock_guard lock(mutex_);
  if (!handle_) return err(ErrKind::network, "Could not start an HTTP client");
  if (!is_allowed_google_address(req.url))
    return err(ErrKind::invalid, "Refused to send a Google request to an address that is neither https nor loopback");
  CURL* c = handle_;
  curl_easy_reset(c);  // keeps the open connections, drops the last request's options
  Sink sink;
  sink.abandon = abandon;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set_client_limits(c, 120);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (req.method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  if (req.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
  } else if (req.method == "POST" || req.method == "PATCH") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  curl_slist* headers = nullptr;
  for (const auto& h : req.headers) headers = curl_slist_append(headers, h.c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip before a body
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (rc == CURLE_ABORTED_BY_CALLBACK) return err(ErrKind::cancelled, "The request was abandoned");
  if (sink.too_large) return err(ErrKind::too_large, "The answer from Google is larger than any answer may be");
  if (rc != CURLE_OK) return err(ErrKind::network, errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
  HttpResponse res;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &res.status);
  res.body = std::move(sink.body);
  return res;
}

}  // namespace lf::calendar
