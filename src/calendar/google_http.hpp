// The HTTP/1.1 client of the Google token endpoint and the Calendar API: one reused libcurl
// handle per client, so the connection to Google is kept between requests.
#pragma once
#include <atomic>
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
};

struct HttpResponse {
  long status = 0;
  std::string body;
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

}  // namespace lf::calendar
