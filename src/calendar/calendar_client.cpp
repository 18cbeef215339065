/*
 * Sends Google Calendar requests with a bearer token and turns the answers into JSON or an error
 * text. `build_hub` makes a client: it checks the address, gets the shared authenticator from the
 * cache and proves that a token can be had within the time limit. On the client, `send` is `fetch`
 * followed by `answer`: `fetch` adds the token, sends with backoff and renews a refused token
 * once, and `answer` sorts the status and body. The authenticator is shared by clients through the
 * application's cache, and a token generation number keeps one made stale by a sign-in or logout
 * from being stored.
 */
#include "calendar/calendar_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>

#include "context/app.hpp"
#include "build_settings.hpp"
#include "calendar/auth_cache.hpp"
#include "common/app_paths.hpp"
#include "common/log.hpp"
#include "common/url_text.hpp"

namespace lf::calendar {
namespace {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // Quotes, backslashes, newlines and carriage returns are escaped; other bytes, control
    // characters among them, pass unchanged.
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

// The shared authenticator, built outside every lock; the first build to be stored wins.
Result<std::shared_ptr<GoogleAuthenticator>> cached_authenticator(App& app) {
  auto cache = app.state().get<GoogleAuthCache>();
  if (!cache) return err("Google auth cache is not registered");
  {
    // Held for the look-up only: the code below reads files, and the cache's lock is not to be
    // held across a wait. Two callers may therefore both build an authenticator.
    std::lock_guard lock(cache->mutex);
    if (cache->authenticator) return cache->authenticator;
  }
  auto dir = app.config_dir();
  if (!dir) return err("Could not resolve app config directory: " + dir.error());
  auto creds_path = ensure_credentials_exist(*dir);
  if (!creds_path) return creds_path.err();
  auto settings = read_credentials(*creds_path);
  if (!settings) return settings.err();
  auto storage = AtomicTokenStorage::load(app.runtime().io(), *dir + "/token.json");
  if (!storage) return storage.err();
  // The set of refused refresh tokens belongs to the cache, so what one authenticator records
  // there is still known to the next.
  auto built = std::make_shared<GoogleAuthenticator>(std::move(*settings), std::move(*storage), cache->refused);
  // The cache is checked again, since another caller may have stored its own meanwhile; then that
  // one is used and `built` is dropped. The generation is compared under the lock because
  // `invalidate` advances it before locking: either the change is seen here and nothing is stored,
  // or `invalidate` gets the lock afterwards and clears what was stored.
  std::lock_guard lock(cache->mutex);
  if (cache->authenticator) return cache->authenticator;
  // One loaded before a logout or a new sign-in serves this call only.
  if (built->storage().generation() == token_generation()) cache->authenticator = built;
  return built;
}

}  // namespace

// The environment can replace the built-in address only with a loopback one; an empty or other
// value is ignored. The result always ends in a slash, so paths are appended without a leading
// one.
std::string calendar_base_url() {
  std::string base(build::google_calendar_base_url);
  if (const char* over = std::getenv("LUMENFOLD_GOOGLE_API_BASE"); over && *over && is_loopback_address(over))
    base = over;
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

// "." and ".." would be read as dot segments and move the request to another resource.
std::string CalendarClient::path_segment(std::string_view s) {
  if (s == "." || s == "..") return s == "." ? "%2E" : "%2E%2E";
  return percent_encode(s);
}

Result<Json> CalendarClient::send(std::string_view method, std::string_view path, const Query& query,
                                  const std::optional<Json>& body, const std::vector<std::string_view>& scopes,
                                  std::string_view if_match) {
  auto res = fetch(method, path, query, body, scopes, if_match);
  if (!res) return res.err();
  return answer(*res);
}

Result<HttpResponse> CalendarClient::fetch(std::string_view method, std::string_view path, const Query& query,
                                           const std::optional<Json>& body,
                                           const std::vector<std::string_view>& scopes, std::string_view if_match) {
  HttpRequest req;
  req.method = std::string(method);
  req.url = base_ + std::string(path);
  // Names and values are both encoded. The pairs a=1 and b=2 become "?a=1&b=2"; an empty query
  // adds nothing.
  for (size_t i = 0; i < query.size(); ++i)
    req.url += (i == 0 ? "?" : "&") + percent_encode(query[i].first) + "=" + percent_encode(query[i].second);
  if (body) req.body = body->dump();
  req.deadline = deadline_;
  // Runs at most twice. The first pass takes a token without forcing a renewal; a 401 leads to a
  // second pass with `renewed` true, and a 401 on that one is returned to the caller as it is.
  for (bool renewed = false;; renewed = true) {
    auto token = auth_->token(scopes, nullptr, renewed);
    if (!token) return err(token.kind(), "Token retrieval failed: " + token.error() + "\n");
    // The whole list is assigned anew on each pass, so the refused token does not stay beside the
    // renewed one.
    req.headers = {"Authorization: Bearer " + *token, "Accept: application/json"};
    if (body) req.headers.push_back("Content-Type: application/json");
    if (!if_match.empty()) req.headers.push_back("If-Match: " + std::string(if_match));
    auto res = send_with_backoff(*transport_, req, backoff_);
    // Cleared after each send, so the value tells only about the latest answer. When that is a
    // rate limit, the wait is rounded up to whole seconds and is at least one: 1.2 s gives 2, and
    // 0 s gives 1.
    limited_for_.reset();
    if (res && is_rate_limit(*res)) {
      const auto wait = backoff_wait(backoff_, res->tries - 1, *res);
      limited_for_ = std::max<std::chrono::seconds>(std::chrono::seconds(1),
                                                    std::chrono::ceil<std::chrono::seconds>(wait));
    }
    // An access token Google no longer takes (expired early, or revoked): renewed once.
    if (res && res->status == 401 && !renewed) {
      log_line("🔑 [Lumenfold] Google refused the access token; renewing it");
      continue;
    }
    return res;
  }
}

namespace {

// Google's own message of an error answer, "" when it names none.
std::string google_message(const Json& refusal) {
  // Each level's type is checked before it is used, because the body may be any JSON and reading a
  // wrong type as a string would throw.
  if (!refusal.is_object()) return "";
  auto e = refusal.find("error");
  if (e == refusal.end() || !e->is_object()) return "";
  auto m = e->find("message");
  return m != e->end() && m->is_string() ? m->get<std::string>() : "";
}

}  // namespace

Result<Json> CalendarClient::answer(const HttpResponse& res, BodyReader read) {
  if (res.status >= 200 && res.status < 300) {
    // A success without a body is answered as JSON null instead of being parsed, which would fail.
    if (res.body.empty()) return Json(nullptr);
    try {
      // A caller's `read` takes the place of the general parser; an exception from either becomes
      // an error result.
      return read ? read(res.body) : parse_json(res.body);
    } catch (const std::exception& e) {
      return err("Failed to read Google's answer: " + std::string(e.what()) + "\n");
    }
  }
  // Still limited or down after every try: say so before Google's answer.
  const std::string busy = asks_to_retry(res) ? "Google is limiting requests or unavailable just now, and still was after " +
                                                    std::to_string(res.tries) + (res.tries == 1 ? " try: " : " tries: ")
                                              : "";
  // A body that is not JSON lands in the catch below and is quoted with its status. For JSON,
  // Google's message is used when there is one, else the whole document: a 404 with a message
  // gives `not_found` and "Google refused the request: ...", one without gives `not_found` and
  // "Bad Request: ...".
  try {
    const Json refusal = parse_json(res.body);
    // Google's own words, not its whole answer, whenever it gives them.
    if (const std::string said = google_message(refusal); !said.empty()) {
      // Limited or down.
      if (!busy.empty()) return err(busy + said + "\n");
      // A sign-in still refused after the renewal: the page tells it by its 401.
      if (res.status == 401) return err("Google did not accept the sign-in (401): " + said + "\n");
      // Any other refusal is of this request (a 403 is not a sign-in problem).
      return err(res.status == 404 ? ErrKind::not_found : ErrKind::refused, "Google refused the request: " + said + "\n");
    }
    return err(res.status == 404 ? ErrKind::not_found : ErrKind::other, busy + "Bad Request: " + refusal.dump() + "\n");
  } catch (const std::exception&) {
    return err(busy + "Http status indicates failure: Response { status: " + std::to_string(res.status) +
               ", body: " + debug_quoted(res.body) + " }\n");
  }
}

namespace {

// The token request runs as its own job so that a hanging one is left behind after 20 s.
Result<std::string> timed_token(App& app, const std::shared_ptr<GoogleAuthenticator>& auth, bool renew) {
  // Owned jointly by this function and the job, because after a time-out the job goes on running
  // and still sets the promise and reads the flag's address.
  struct Preflight {
    std::promise<Result<std::string>> done;
    std::atomic<bool> abandon{false};
  };
  auto pf = std::make_shared<Preflight>();
  auto answer = pf->done.get_future();
  app.runtime().spawn_blocking([pf, auth, renew] {
    try {
      pf->done.set_value(auth->token({kCalendarEventsScope}, &pf->abandon, renew));
    } catch (const std::exception& e) {
      // Without this the promise would never get a value, and the waiting side would not learn the
      // reason.
      pf->done.set_value(err(e.what()));
    }
  });
  const std::string limit = std::to_string(kTokenTimeLimitSeconds) + "s";
  // `wait_for` leaves the job running; `abandon` is how it is told that nobody waits for its token
  // any more.
  if (answer.wait_for(std::chrono::seconds(kTokenTimeLimitSeconds)) != std::future_status::ready) {
    pf->abandon = true;
    log_line("⏱️ [Lumenfold] Google token request timed out after " + limit);
    return err(ErrKind::timeout, "Timed out getting a Google access token after " + limit);
  }
  auto token = answer.get();
  if (!token) log_line("❌ [Lumenfold] Google token request failed: " + token.error());
  return token;
}

}  // namespace

// The address is checked before the authenticator is loaded, so no token is requested for an
// address that is not allowed. The token fetched here is only a test with a time limit: it is not
// kept in the client, which asks the authenticator again for each request.
Result<CalendarClient> build_hub(App& app) {
  auto transport = std::make_shared<HttpClient>();
  const std::string base = calendar_base_url();
  if (!is_allowed_google_address(base))
    return err(ErrKind::invalid, "The Google Calendar address must be https (plain http only on a loopback host)");
  auto auth = cached_authenticator(app);
  if (!auth) return auth.err();
  auto token = timed_token(app, *auth, false);
  if (!token) {
    // The revoked text, a refused client and the time-out are answered as they are.
    if (token.error().find(kRevokedMarker) != std::string::npos || token.is(ErrKind::refused) || token.is(ErrKind::timeout))
      return token.err();
    // The kind is passed on with the prefixed text, so callers can still tell failures apart by
    // kind.
    return err(token.kind(), "Google auth error: " + token.error());
  }
  return CalendarClient(std::move(transport), std::move(*auth), base);
}

// Forces a renewal through the shared authenticator. The new token itself is dropped; only success
// or the error is reported.
Status renew_google_token(App& app) {
  auto auth = cached_authenticator(app);
  if (!auth) return auth.err();
  auto token = timed_token(app, *auth, true);
  if (!token) return token.err();
  return {};
}

void invalidate_auth_cache(App& app) {
  // Both branches advance the generation, so an authenticator being built at this moment is not
  // stored by `cached_authenticator`.
  if (auto cache = app.state().get<GoogleAuthCache>()) cache->invalidate();
  else advance_token_generation();
}

}  // namespace lf::calendar
