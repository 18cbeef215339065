// The Google Calendar v3 client every calendar operation gets from `build_hub`.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/google_auth.hpp"
#include "common/json_util.hpp"

namespace lf {
class App;
}

namespace lf::calendar {

inline constexpr int kTokenTimeLimitSeconds = 20;

// The Calendar v3 base address: the build's, or in tests LUMENFOLD_GOOGLE_API_BASE when it
// names a loopback host. Always ends with "/".
std::string calendar_base_url();

class CalendarClient {
 public:
  CalendarClient(std::shared_ptr<HttpClient> transport, std::shared_ptr<GoogleAuthenticator> auth, std::string base)
      : transport_(std::move(transport)), auth_(std::move(auth)), base_(std::move(base)) {}

  // Every later request, and every backoff wait, ends by then.
  void set_deadline(std::chrono::steady_clock::time_point at) { deadline_ = at; }
  std::optional<std::chrono::steady_clock::time_point> deadline() const { return deadline_; }

  // After an answer that was still a rate limit when the tries or the deadline ran out: the wait
  // before Google may be asked again (its Retry-After or the next backoff wait, whole seconds).
  std::optional<std::chrono::seconds> limited_for() const { return limited_for_; }

  using Query = std::vector<std::pair<std::string, std::string>>;

  // One request: `path` below the base address (segments already encoded with
  // `path_segment`), query values encoded here, `body` sent as JSON. Answers the JSON body
  // (null for an empty one) or the error text of the calendar client, ending in a line feed.
  Result<Json> send(std::string_view method, std::string_view path, const Query& query = {},
                    const std::optional<Json>& body = std::nullopt,
                    const std::vector<std::string_view>& scopes = {kCalendarEventsScope},
                    std::string_view if_match = {});

  // Each request is sent again, after the backoff wait, while Google asks to retry (a rate
  // limit, an outage); a 401 renews the access token once and sends it again.
  // send in two steps: the request and its raw answer, then the answer read. `read` reads a
  // successful body instead of Json::parse and throws like it on malformed text; the failure
  // texts are send's. One request at a time; `fetch` may run on another thread than `answer`.
  // A non-empty `if_match` makes the change conditional on the event's version (its etag).
  Result<HttpResponse> fetch(std::string_view method, std::string_view path, const Query& query = {},
                             const std::optional<Json>& body = std::nullopt,
                             const std::vector<std::string_view>& scopes = {kCalendarEventsScope},
                             std::string_view if_match = {});
  using BodyReader = Json (*)(const std::string& text);
  static Result<Json> answer(const HttpResponse& res, BodyReader read = nullptr);

  static std::string path_segment(std::string_view s);

 private:

  std::shared_ptr<HttpClient> transport_;
  std::shared_ptr<GoogleAuthenticator> auth_;
  std::string base_;
  Backoff backoff_ = Backoff::standard();
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<std::chrono::seconds> limited_for_;
};

// The authenticated client: the cached authenticator (built and cached when none is), proven
// by an access-token request of at most 20 s. Blocks; run it on the blocking pool.
Result<CalendarClient> build_hub(App& app);

// A new access token from the stored refresh token, through the same authenticator and client
// settings as every calendar operation (at most 20 s). The revoked text only when Google
// refuses the refresh token itself. Blocks; run it on the blocking pool.
Status renew_google_token(App& app);

}  // namespace lf::calendar
