/*
 * Sends Google requests one at a time through a reused libcurl handle and decides which answers
 * deserve another try. send_with_backoff calls HttpClient::send, judges the answer with
 * asks_to_retry, takes a pause from backoff_wait and loops. A failed transfer, timeout or
 * cancellation goes straight back to the caller, since retries are for HTTP answers alone. An
 * error status such as 404 is still a successful Result, so callers must look at status
 * themselves.
 */
#include "calendar/google_http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "common/json_util.hpp"
#include "common/log.hpp"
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

// Returning fewer bytes than were offered makes libcurl fail the transfer. The flag lets send
// report that as too_large instead of a network failure. A body of exactly kMaxBody bytes is still
// accepted.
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

// A nonzero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which send turns
// into `cancelled`. libcurl calls this about once a second on an idle connection, so abandoning
// may take that long to show.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* s = static_cast<Sink*>(user);
  return s->abandon && s->abandon->load() ? 1 : 0;
}

}  // namespace

bool is_allowed_google_address(std::string_view url) { return is_https_or_loopback_address(url); }

// The handle is made on the first request: a signed-out window never loads the TLS libraries.
HttpClient::HttpClient() = default;

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(handle_);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& req, const std::atomic<bool>* abandon) {
  std::lock_guard lock(mutex_);
  // The comma expression runs init_tls before the handle is made. If making it fails, handle_
  // stays null and the next send tries again.
  if (!handle_) handle_ = (init_tls(), curl_easy_init());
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
  // A 3xx answer goes back to the caller as it is. Following it would carry the request to an
  // address that is_allowed_google_address never checked.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set_client_limits(c, 120);
  if (req.deadline) {
    // Measured after the lock is taken, so time spent queued behind another request counts against
    // the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*req.deadline - std::chrono::steady_clock::now());
    // Zero must not reach CURLOPT_TIMEOUT_MS, where it means no limit. The cast truncates, so 0.4
    // ms left also ends here.
    if (left.count() <= 0) return err(ErrKind::timeout, "The request's time ran out before it was sent");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // libcurl leaves on_progress uncalled unless this is 0, and `abandon` would then have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (req.method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  if (req.body) {
    // libcurl keeps this pointer without copying, so req.body must stay unchanged until the
    // transfer ends. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
  } else if (req.method == "POST" || req.method == "PATCH") {
    // Makes a bodiless POST or PATCH announce a length of zero; CURLOPT_CUSTOMREQUEST alone
    // changes just the verb.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  curl_slist* headers = nullptr;
  for (const auto& h : req.headers) headers = curl_slist_append(headers, h.c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip before a body
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  const CURLcode rc = curl_easy_perform(c);
  // The header list and errbuf die with this call while the handle lives on, so their pointers are
  // taken out of it.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (rc == CURLE_ABORTED_BY_CALLBACK) return err(ErrKind::cancelled, "The request was abandoned");
  if (rc == CURLE_OPERATION_TIMEDOUT && req.deadline)
    return err(ErrKind::timeout, errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
  // Must come before the general check: an oversized body also leaves rc at a write error, which
  // would read as a network failure.
  if (sink.too_large) return err(ErrKind::too_large, "The answer from Google is larger than any answer may be");
  if (rc != CURLE_OK) return err(ErrKind::network, errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
  HttpResponse res;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &res.status);
  curl_off_t after = 0;
  // Zero means no usable header; retry_after then stays empty and backoff_wait falls back to
  // doubling.
  if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &after) == CURLE_OK && after > 0) res.retry_after = std::chrono::seconds(after);
  res.body = std::move(sink.body);
  return res;
}

Backoff Backoff::standard() {
  Backoff b;
  if (const char* ms = std::getenv("LUMENFOLD_GOOGLE_BACKOFF_MS"); ms && *ms) {
    char* end = nullptr;
    const long v = std::strtol(ms, &end, 10);
    // The whole text must be a number in range: "250" is taken, while "250ms", "0" and "1001"
    // leave the default base.
    if (*end == '\0' && v >= 1 && v <= 1000) b.base = std::chrono::milliseconds(v);
  }
  return b;
}

namespace {

// The first reason of Google's error answer, "" when the body names none.
std::string error_reason(const std::string& body) {
  // An exception while parsing or looking up a key counts as no reason, so a 403 with an
  // unexpected body is not retried.
  try {
    const Json doc = parse_json(body);
    const Json& list = doc.at("error").at("errors");
    if (list.is_array() && !list.empty() && list[0].contains("reason") && list[0]["reason"].is_string())
      return list[0]["reason"].get<std::string>();
  } catch (const std::exception&) {
  }
  return "";
}

}  // namespace

bool is_rate_limit(const HttpResponse& res) {
  if (res.status == 429) return true;
  if (res.status != 403) return false;
  const std::string why = error_reason(res.body);
  return why == "rateLimitExceeded" || why == "userRateLimitExceeded";
}

bool asks_to_retry(const HttpResponse& res) {
  return (res.status >= 500 && res.status < 600) || is_rate_limit(res);
}

std::chrono::milliseconds backoff_wait(const Backoff& b, int n, const HttpResponse& res) {
  using std::chrono::milliseconds;
  // Used without jitter: a Retry-After of 60 s with the default `longest` waits 30 s.
  if (res.retry_after) return std::min<milliseconds>(*res.retry_after, b.longest);
  // One generator per thread, so concurrent callers need no lock.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<long long> jitter(0, b.base.count());
  // Capping n keeps the shift within range. With the default base, n = 2 gives 4000 ms plus up to
  // 1000 ms of jitter, and n = 5 gives 32000 ms, cut to 30000.
  const milliseconds doubled = b.base * (1LL << std::min(n, 20));
  return std::min<milliseconds>(doubled + milliseconds(jitter(random)), b.longest);
}

Result<HttpResponse> send_with_backoff(HttpClient& http, const HttpRequest& req, const Backoff& b,
                                       const std::atomic<bool>* abandon) {
  for (int n = 0;; ++n) {
    auto res = http.send(req, abandon);
    if (!res) return res;
    res->tries = n + 1;
    // With 5 tries, n runs from 0 to 4 and the fifth answer is returned whatever its status.
    if (!asks_to_retry(*res) || n + 1 >= b.tries) return res;
    const auto wait = backoff_wait(b, n, *res);
    // The caller gets Google's last answer here, not a timeout error.
    if (req.deadline && std::chrono::steady_clock::now() + wait >= *req.deadline) return res;
    log_line("⏳ [Lumenfold] Google answered " + std::to_string(res->status) + "; asking again in " +
             std::to_string(wait.count()) + " ms (" + std::to_string(n + 2) + " of " + std::to_string(b.tries) + ")");
    // Sleeping at most 50 ms at a time lets `abandon` be noticed soon. The client's mutex is free
    // during the wait, so other threads may send meanwhile.
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      if (abandon && abandon->load()) return err(ErrKind::cancelled, "The request was abandoned");
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
          std::chrono::milliseconds(50),
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())));
    }
  }
}

}  // namespace lf::calendar
