// The HTTP client of the property lookups: GET and HEAD over libcurl, several requests at once
// on one thread, redirects followed one hop at a time so that each target can be checked.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

struct sockaddr;

namespace lf::lookups {

// What becomes of a redirect to a given address.
enum class Hop {
  refuse,         // the redirect fails the request
  follow,         // followed
  follow_public,  // followed, but never to a loopback, private, link-local or own peer address
};

using RedirectPolicy = std::function<Hop(std::string_view target)>;

struct FetchRequest {
  bool head = false;
  std::string url;
  std::string user_agent;     // empty: no User-Agent header
  long time_limit_ms = 0;     // the whole request, redirects included; 0: none
  int max_redirects = 0;      // 0: a redirect is itself the answer
  RedirectPolicy redirects;   // required when max_redirects > 0
};

struct FetchResponse {
  long status = 0;
  std::string reason;  // the status line's reason phrase
  std::string url;     // the address that gave this answer
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, names as sent

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
  // "503 Service Unavailable" (the code alone when the server sent no phrase).
  std::string status_text() const;
};

// DNS answers and TLS sessions kept between requests; safe to use from several threads.
class FetchShare {
 public:
  FetchShare();
  ~FetchShare();
  FetchShare(const FetchShare&) = delete;
  FetchShare& operator=(const FetchShare&) = delete;
  void* handle() const { return share_; }

 private:
  void* share_ = nullptr;
  struct Locks;
  std::unique_ptr<Locks> locks_;
};

// Runs the requests at once; the answers come in request order. A failure to connect or
// transfer is libcurl's own text (never the request's address).
std::vector<Result<FetchResponse>> fetch_all(const std::vector<FetchRequest>& requests,
                                             const FetchShare* share = nullptr);
Result<FetchResponse> fetch(const FetchRequest& request, const FetchShare* share = nullptr);

// A service's base address without a trailing "/": the build's, or in tests the variable
// `override_env` when it names a loopback host.
std::string service_base_url(std::string_view built, const char* override_env);

// Loopback, private (RFC 1918, unique-local), link-local, unspecified and carrier-grade NAT
// addresses, and every address of this machine's own interfaces, IPv4-mapped forms included.
bool is_internal_peer(const sockaddr* address);

}  // namespace lf::lookups
