// The HTTP/1.1 client of the Google token endpoint and the Calendar API: one reused libcurl
// handle per client, so the connection to Google is kept between requests.
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

typedef void CURL;

namespace lf::calendar {

// https, or plain http on a loopback host (127.0.0.1, ::1, localhost) only: a token must
// never travel in the clear to anywhere else.
bool is_allowed_google_address(std::string_view url);

struct HttpRequest {
  std::string method;  // GET, POST, PATCH, DELETE
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  // When set, the request ends by then (ErrKind::timeout).
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::optional<std::chrono::seconds> retry_after;  // the Retry-After header, when sent
  int tries = 1;                                     // requests sent for this answer
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One request at a time per client. A failure to connect or transfer is libcurl's own
  // text; `abandon` set while the request runs ends it (ErrKind::cancelled).
  Result<HttpResponse> send(const HttpRequest& request, const std::atomic<bool>* abandon = nullptr);

 private:
  std::mutex mutex_;
  CURL* handle_ = nullptr;
};

// Google's documented answer to rate limits and outages: exponential backoff with jitter.
struct Backoff {
  int tries = 5;                                  // requests in all, the first included
  std::chrono::milliseconds base{1000};           // the first wait; each next one doubles
  std::chrono::milliseconds longest{30000};       // no wait is longer, Retry-After included
  // The defaults, with LUMENFOLD_GOOGLE_BACKOFF_MS (1 to 1000) as the first wait when set, so
  // that test runs stay short.
  static Backoff standard();
};

// Whether Google asks to be asked again later: 429, a 5xx, or 403 with the reason
// rateLimitExceeded or userRateLimitExceeded.
bool asks_to_retry(const HttpResponse& res);

// A rate limit: 429, or 403 with the reason rateLimitExceeded or userRateLimitExceeded.
bool is_rate_limit(const HttpResponse& res);

// The wait before retry `n` (0 for the first): the Retry-After Google sent, else the base
// doubled n times plus a random part of up to one base; never longer than `longest`.
std::chrono::milliseconds backoff_wait(const Backoff& b, int n, const HttpResponse& res);

// Sends `req`, and again after each backoff wait while Google asks to retry, at most `b.tries`
// times in all; a wait that would pass the request's deadline is not begun. Answers the last
// answer (its `tries` set) or the transfer's failure.
Result<HttpResponse> send_with_backoff(HttpClient& http, const HttpRequest& req, const Backoff& b,
                                       const std::atomic<bool>* abandon = nullptr);

}  // namespace lf::calendar
