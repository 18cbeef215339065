#include "calendar/google_auth.hpp"

#include <cerrno>
#include <chrono>
#include <thread>
#include <sys/stat.h>

#include "build_settings.hpp"
#include "common/app_paths.hpp"
#include "common/atomic_write.hpp"
#include "common/capped_read.hpp"
#include "common/json_util.hpp"
#include "common/log.hpp"
#include "common/os_error.hpp"
#include "common/url_text.hpp"

namespace lf::calendar {
namespace {

// A client-secrets file is well under a KB.
constexpr size_t kMaxCredentialsBytes = 1u << 20;

// An access token counts as expired this long before its stated end.
constexpr auto kExpiryMargin = std::chrono::seconds(60);

// The parser's reason without the text it last read, which may be a piece of the secret.
std::string parse_reason(const std::exception& e) {
  std::string why = e.what();
  // nlohmann prefixes "[json.exception.parse_error.101] "; the reason is what follows.
  if (auto p = why.find("] "); p != std::string::npos) why = why.substr(p + 2);
  if (auto p = why.find("; last read: '"); p != std::string::npos) {
    const auto expected = why.find("'; expected ", p);
    why.erase(p, expected == std::string::npos ? std::string::npos : expected + 1 - p);
  }
  return why;
}

Result<std::string> text_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return err(std::string("missing field `") + key + "`");
  if (!it->is_string()) return err(std::string("invalid type for field `") + key + "`, expected a string");
  return it->get<std::string>();
}

// The OAuth `error` code of a token endpoint's answer, "" when it names none.
std::string refusal_code(const std::string& body) {
  try {
    const Json doc = parse_json(body);
    if (auto e = doc.is_object() ? doc.find("error") : doc.end(); doc.is_object() && e != doc.end() && e->is_string())
      return e->get<std::string>();
  } catch (const std::exception&) {
  }
  return "";
}

bool fresh(const TokenRecord& t, std::chrono::seconds margin) {
  if (!t.access_token) return false;
  if (!t.expires_at) return true;  // a record without an expiry never expires
  return t.expires_at->time_point() - margin > std::chrono::system_clock::now();
}

}  // namespace

std::string build_credentials_text() { return parse_json(build::google_client_json).dump(2); }

Result<std::string> ensure_credentials_exist(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    if (const auto up = folder.find_last_of('/'); up != std::string::npos && up > 0)
      if (auto made = create_dirs(folder.substr(0, up)); !made) return made.err();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return err(ErrKind::io, last_os_error());
  }
  const std::string path = folder + "/credentials.json";
  if (::lstat(path.c_str(), &st) == 0) return path;
  log_line("⚠️ [Lumenfold] credentials.json missing, creating from embedded backup...");
  if (auto w = write_file_atomic(path, build_credentials_text(), 0600); !w)
    return err(ErrKind::io, "Failed to write credentials: " + w.error());
  return path;
}

Result<ClientSettings> read_credentials(const std::string& path) {
  // Read during window set-up: a FIFO or a device in its place must not keep the window from
  // starting, nor a huge file fill the memory.
  auto read = read_regular_file(path, kMaxCredentialsBytes);
  if (!read) {
    if (!read.is(ErrKind::not_found))
      log_error("⚠️ [Lumenfold] credentials.json could not be read: " + read.error());
    const bool odd = read.is(ErrKind::invalid) || read.is(ErrKind::too_large);
    return err(ErrKind::io, std::string("Creds error: ") + (odd ? "credentials.json could not be read: " : "") + read.error());
  }
  const std::string& text = *read;
  Json doc;
  try {
    doc = parse_json(text);
  } catch (const Json::parse_error& e) {
    return err("Creds error: " + parse_reason(e));
  }
  if (!doc.is_object()) return err("Creds error: expected an object holding `web` or `installed`");
  auto web = doc.find("web");
  if (web == doc.end()) web = doc.find("installed");
  if (web == doc.end() || !web->is_object()) return err("Creds error: expected an object holding `web` or `installed`");
  ClientSettings s;
  for (auto [key, out] : {std::pair{"client_id", &s.client_id}, std::pair{"client_secret", &s.client_secret},
                          std::pair{"token_uri", &s.token_uri}}) {
    auto v = text_member(*web, key);
    if (!v) return err("Creds error: " + v.error());
    *out = std::move(*v);
  }
  if (!is_allowed_google_address(s.token_uri))
    return err(ErrKind::invalid, "Creds error: `token_uri` must be an https address (plain http only on a loopback host)");
  return s;
}

std::string token_endpoint_for_page(const std::string& folder) {
  const std::string path = folder + "/credentials.json";
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0)
    if (auto s = read_credentials(path)) return s->token_uri;
  try {
    return parse_json(build::google_client_json).at("web").value("token_uri", "");
  } catch (const Json::exception&) {
    return "";
  }
}

Status BrowserFlowDelegate::present_user_url(std::string_view, bool) {
  return err(std::string(kRevokedMarker) +
             ": Google refused to refresh the saved credentials, and this app never signs in through its "
             "OAuth client. A fresh sign-in is required.");
}

std::chrono::seconds GoogleAuthenticator::margin_for(const TokenRecord& t) {
  std::lock_guard g(state_);
  return t.access_token && *t.access_token == granted_token_ ? granted_margin_ : kExpiryMargin;
}

Result<std::string> GoogleAuthenticator::token(const std::vector<std::string_view>& scopes,
                                               const std::atomic<bool>* abandon, bool renew) {
  auto stored = storage_->get(scopes);
  if (stored && !renew && fresh(*stored, margin_for(*stored))) return *stored->access_token;
  std::unique_lock lock(refreshing_, std::defer_lock);
  while (!lock.try_lock()) {
    if (abandon && abandon->load()) return err(ErrKind::cancelled, "The request was abandoned");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Another caller's refresh ended while this one waited: its token serves this call too.
  auto now = storage_->get(scopes);
  if (now && fresh(*now, margin_for(*now)) && (!renew || !stored || now->access_token != stored->access_token))
    return *now->access_token;
  stored = std::move(now);
  // Google has already refused this refresh token: asking again would only be refused again.
  if (stored && stored->refresh_token && refused_->has(*stored->refresh_token))
    return BrowserFlowDelegate::present_user_url({}, false).err();
  if (stored && stored->refresh_token && !stored->refresh_token->empty()) {
    HttpRequest req;
    req.method = "POST";
    req.url = settings_.token_uri;
    req.headers = {"Content-Type: application/x-www-form-urlencoded"};
    req.body = "client_id=" + percent_encode(settings_.client_id) +
               "&client_secret=" + percent_encode(settings_.client_secret) +
               "&refresh_token=" + percent_encode(*stored->refresh_token) + "&grant_type=refresh_token";
    auto res = send_with_backoff(http_, req, Backoff::standard(), abandon);
    if (res.is(ErrKind::cancelled)) return res.err();
    // Not reached, or still unavailable: the refresh token may be good, so no sign-in is asked for.
    if (!res) return err(ErrKind::network, "Google's sign-in service could not be reached: " + res.error());
    if (asks_to_retry(*res))
      return err(ErrKind::network, "Google's sign-in service is unavailable just now (status " +
                                       std::to_string(res->status) + ")");
    if (res && res->status == 200) {
      Json body;
      try {
        body = parse_json(res->body);
      } catch (const std::exception&) {
        body = nullptr;
      }
      auto access = body.is_object() ? body.find("access_token") : body.end();
      if (body.is_object() && access != body.end() && access->is_string() && !access->get<std::string>().empty()) {
        TokenRecord fresh_token;
        fresh_token.access_token = access->get<std::string>();
        fresh_token.refresh_token = stored->refresh_token;
        if (auto r = body.find("refresh_token"); r != body.end() && r->is_string() && !r->get<std::string>().empty())
          fresh_token.refresh_token = r->get<std::string>();
        std::chrono::seconds margin = kExpiryMargin;
        if (auto e = body.find("expires_in"); e != body.end() && e->is_number_integer()) {
          const std::chrono::seconds lifetime(std::max<int64_t>(0, e->get<int64_t>()));
          fresh_token.expires_at = Expiry::from(std::chrono::system_clock::now() + lifetime);
          margin = std::min<std::chrono::seconds>(kExpiryMargin, lifetime / 2);
        }
        if (auto i = body.find("id_token"); i != body.end() && i->is_string()) fresh_token.id_token = i->get<std::string>();
        if (abandon && abandon->load()) return err(ErrKind::cancelled, "The request was abandoned");
        if (auto saved = storage_->set(scopes, fresh_token); !saved) return saved.err();
        {
          std::lock_guard g(state_);
          granted_token_ = *fresh_token.access_token;
          granted_margin_ = margin;
        }
        return *fresh_token.access_token;
      }
    }
    // Only Google's refusal of the refresh token itself ends the sign-in; a refused client (a
    // hand-edited credentials.json, a build without OAuth settings) leaves the saved one alone.
    if (auto refusal = refusal_code(res->body); res->status != 200 && refusal != "invalid_grant")
      return err(ErrKind::refused, "Google refused this app's client settings (credentials.json): " +
                                       (refusal.empty() ? "status " + std::to_string(res->status) : refusal));
    if (res->status != 200) refused_->add(*stored->refresh_token);
  }
  // No usable token, or Google would not refresh it: the interactive flow, which the delegate refuses.
  auto refused = BrowserFlowDelegate::present_user_url({}, false);
  return refused.err();
}

}  // namespace lf::calendar
