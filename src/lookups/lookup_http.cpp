#include "lookups/lookup_http.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>

#include "common/ascii.hpp"
#include "common/tls.hpp"
#include "common/url_text.hpp"

namespace lf::lookups {
namespace {

constexpr size_t kMaxBody = 16 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

struct Job {
  const FetchRequest* req = nullptr;
  std::string url;
  int hops = 0;
  Clock::time_point deadline{};
  bool public_only = false;  // this hop came from a redirect that must not reach an internal peer
  bool refused_peer = false;
  bool too_large = false;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  FetchResponse res;
  std::optional<Result<FetchResponse>> outcome;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& j = *static_cast<Job*>(user);
  const size_t len = size * n;
  if (j.res.body.size() + len > kMaxBody) {
    j.too_large = true;
    return 0;
  }
  j.res.body.append(data, len);
  return len;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Keeps the headers of the last answer only: every status line starts a new set.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& j = *static_cast<Job*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    j.res.headers.clear();
    j.res.reason.clear();
    std::string_view rest = trim(line);
    const auto sp = rest.find(' ');
    if (sp != std::string_view::npos) {
      rest.remove_prefix(sp + 1);
      const auto sp2 = rest.find(' ');
      if (sp2 != std::string_view::npos) j.res.reason = std::string(trim(rest.substr(sp2 + 1)));
    }
    return len;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    j.res.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  return len;
}

curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& j = *static_cast<Job*>(user);
  if (j.public_only && is_internal_peer(&address->addr)) {
    j.refused_peer = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Prepares the easy handle for the job's current address; false when its time is up.
bool prepare(Job& j, const FetchShare* share) {
  long limit_ms = 0;
  if (j.req->time_limit_ms > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(j.deadline - Clock::now()).count();
    if (left <= 0) return false;
    limit_ms = static_cast<long>(left);
  }
  if (!j.easy) j.easy = curl_easy_init();
  else curl_easy_reset(j.easy);
  CURL* c = j.easy;
  j.res = FetchResponse{};
  j.res.url = j.url;
  j.errbuf[0] = 0;
  j.refused_peer = false;
  j.too_large = false;
  curl_easy_setopt(c, CURLOPT_URL, j.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set_client_limits(c, 120);
  if (limit_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, j.errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &j);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &j);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &j);
  // A checked hop needs its own connection: a reused one was never looked at.
  if (j.public_only) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  if (j.req->head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  else curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  if (!j.req->user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, j.req->user_agent.c_str());
  if (j.header_list) {
    curl_slist_free_all(j.header_list);
    j.header_list = nullptr;
  }
  j.header_list = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, j.header_list);
  if (share && share->handle()) curl_easy_setopt(c, CURLOPT_SHARE, share->handle());
  return true;
}

std::string timed_out_text(const FetchRequest& r) {
  return "Operation timed out after " + std::to_string(r.time_limit_ms) + " milliseconds";
}

// Settles a finished hop: an answer, a failure, or the next hop of a redirect.
void settle(Job& j, CURLcode rc) {
  if (j.refused_peer) {
    j.outcome = err(ErrKind::refused, "Refused to follow a redirect to a loopback or private network address");
    return;
  }
  if (j.too_large) {
    j.outcome = err(ErrKind::too_large, "The answer is larger than any answer may be");
    return;
  }
  if (rc != CURLE_OK) {
    j.outcome = err(rc == CURLE_OPERATION_TIMEDOUT ? ErrKind::timeout : ErrKind::network,
                    j.errbuf[0] ? std::string(j.errbuf) : std::string(curl_easy_strerror(rc)));
    return;
  }
  curl_easy_getinfo(j.easy, CURLINFO_RESPONSE_CODE, &j.res.status);
  const bool redirect = j.res.status >= 300 && j.res.status <= 399;
  char* target = nullptr;
  if (redirect && j.req->max_redirects > 0) curl_easy_getinfo(j.easy, CURLINFO_REDIRECT_URL, &target);
  if (!target || !*target) {
    j.outcome = std::move(j.res);
    return;
  }
  if (j.hops >= j.req->max_redirects) {
    j.outcome = err(ErrKind::refused, "Maximum (" + std::to_string(j.req->max_redirects) + ") redirects followed");
    return;
  }
  const std::string next(target);
  const Hop hop = j.req->redirects ? j.req->redirects(next) : Hop::refuse;
  if (hop == Hop::refuse) {
    j.outcome = err(ErrKind::refused, "Refused to follow a redirect to an address outside the service");
    return;
  }
  j.url = next;
  j.hops += 1;
  j.public_only = hop == Hop::follow_public;
}

}  // namespace

std::optional<std::string> FetchResponse::header(std::string_view name) const {
  const std::string want = ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (ascii_lower(k) == want) return v;
  return std::nullopt;
}

std::string FetchResponse::status_text() const {
  return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
}

struct FetchShare::Locks {
  std::mutex m[CURL_LOCK_DATA_LAST];
};

FetchShare::FetchShare() : locks_(std::make_unique<Locks>()) {
  init_tls();
  CURLSH* sh = curl_share_init();
  if (!sh) return;
  curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Locks*>(user)->m[data].lock();
  });
  curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
    static_cast<Locks*>(user)->m[data].unlock();
  });
  curl_share_setopt(sh, CURLSHOPT_USERDATA, locks_.get());
  curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  share_ = sh;
}

FetchShare::~FetchShare() {
  if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

std::vector<Result<FetchResponse>> fetch_all(const std::vector<FetchRequest>& requests, const FetchShare* share) {
  std::vector<Job> jobs(requests.size());
  const auto start = Clock::now();
  for (size_t i = 0; i < requests.size(); ++i) {
    jobs[i].req = &requests[i];
    jobs[i].url = requests[i].url;
    jobs[i].deadline = start + std::chrono::milliseconds(requests[i].time_limit_ms);
  }
  init_tls();
  CURLM* multi = curl_multi_init();
  for (;;) {
    std::vector<Job*> added;
    for (auto& j : jobs) {
      if (j.outcome) continue;
      if (!prepare(j, share)) {
        j.outcome = err(ErrKind::timeout, timed_out_text(*j.req));
        continue;
      }
      if (!j.easy || !multi || curl_multi_add_handle(multi, j.easy) != CURLM_OK) {
        j.outcome = err(ErrKind::network, "Could not start an HTTP request");
        continue;
      }
      added.push_back(&j);
    }
    if (added.empty()) break;
    int running = 0;
    do {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    } while (running);
    std::vector<std::pair<CURL*, CURLcode>> done;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) done.emplace_back(msg->easy_handle, msg->data.result);
    for (Job* j : added) {
      curl_multi_remove_handle(multi, j->easy);
      bool reported = false;
      for (const auto& [easy, rc] : done)
        if (easy == j->easy) {
          settle(*j, rc);
          reported = true;
        }
      // Only a failing multi handle leaves a transfer unreported.
      if (!reported) j->outcome = err(ErrKind::network, "The HTTP request ended without an answer");
    }
  }
  if (multi) curl_multi_cleanup(multi);
  std::vector<Result<FetchResponse>> out;
  out.reserve(jobs.size());
  for (auto& j : jobs) {
    if (j.easy) curl_easy_cleanup(j.easy);
    if (j.header_list) curl_slist_free_all(j.header_list);
    out.push_back(std::move(*j.outcome));
  }
  return out;
}

Result<FetchResponse> fetch(const FetchRequest& request, const FetchShare* share) {
  return std::move(fetch_all({request}, share).front());
}

std::string service_base_url(std::string_view built, const char* override_env) {
  std::string base(built);
  if (const char* over = std::getenv(override_env); over && *over && is_loopback_address(over)) base = over;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

namespace {

// The IPv4 address inside an IPv4-mapped or -compatible IPv6 one, host order.
std::optional<uint32_t> embedded_v4(const in6_addr& a) {
  if (!IN6_IS_ADDR_V4MAPPED(&a) && !IN6_IS_ADDR_V4COMPAT(&a)) return std::nullopt;
  const uint8_t* b = a.s6_addr;
  return (uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) | (uint32_t(b[14]) << 8) | b[15];
}

// Whether the address is one of this machine's own (any interface's, public ones included):
// a server here is as internal as one on loopback.
bool is_own_address(const sockaddr* address) {
  std::optional<uint32_t> v4;
  const in6_addr* v6 = nullptr;
  if (address->sa_family == AF_INET) {
    v4 = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
  } else if (address->sa_family == AF_INET6) {
    v6 = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    v4 = embedded_v4(*v6);
  } else {
    return false;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool own = false;
  for (const ifaddrs* i = list; i && !own; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_INET && v4) {
      own = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == *v4;
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& mine = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      own = (v6 && std::memcmp(&mine, v6, sizeof mine) == 0) || (v4 && embedded_v4(mine) == v4);
    }
  }
  ::freeifaddrs(list);
  return own;
}

}  // namespace

bool is_internal_peer(const sockaddr* address) {
  if (is_own_address(address)) return true;
  auto v4_internal = [](uint32_t a) {
    const uint8_t b0 = a >> 24, b1 = (a >> 16) & 0xff;
    return b0 == 0 || b0 == 10 || b0 == 127 || (b0 == 169 && b1 == 254) || (b0 == 172 && (b1 & 0xf0) == 16) ||
           (b0 == 192 && b1 == 168) || (b0 == 100 && (b1 & 0xc0) == 64);
  };
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return v4_internal(ntohl(in->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    const uint8_t* b = in6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) || IN6_IS_ADDR_V4COMPAT(&in6->sin6_addr)) {
      const uint32_t a = (uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) | (uint32_t(b[14]) << 8) | b[15];
      return v4_internal(a);
    }
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr) ||
           IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) || (b[0] & 0xfe) == 0xfc;
  }
  return true;  // no other family is a public internet peer
}

}  // namespace lf::lookups
