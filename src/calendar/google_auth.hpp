// The OAuth 2.0 side of the Google account: the client settings file, the authenticator that
// answers access tokens from the token store and refreshes them at the token endpoint, and
// the delegate that refuses every interactive sign-in (the page signs in, never the core).
#pragma once
#include <atomic>
#include <chrono>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/google_http.hpp"
#include "calendar/token_store.hpp"

namespace lf::calendar {

inline constexpr std::string_view kRevokedMarker = "GOOGLE_AUTH_REVOKED";

struct ClientSettings {
  std::string client_id;
  std::string client_secret;
  std::string token_uri;
};

// The build's client settings as credentials.json holds them (indented by two spaces).
std::string build_credentials_text();

// `<folder>/credentials.json`, written from the build's settings (0600) when missing.
Result<std::string> ensure_credentials_exist(const std::string& folder);

// The client settings of a client-secrets file; errors begin "Creds error: ".
Result<ClientSettings> read_credentials(const std::string& path);

// The token endpoint the page refreshes at: the one of `<folder>/credentials.json` when that file
// reads, else the build's; so the page and the core always use the same endpoint.
std::string token_endpoint_for_page(const std::string& folder);

struct BrowserFlowDelegate {
  // Always refuses, with the revoked text.
  static Status present_user_url(std::string_view url, bool need_code);
};

// Refresh tokens Google has refused (invalid_grant): such a token is never good again, so it is
// never sent again. Shared by the authenticators of one program: a logout or a new sign-in
// drops the cached authenticator, while a caller already on its way may build another from a
// token file that still holds the refused token.
class RefusedRefreshTokens {
 public:
  bool has(const std::string& refresh) {
    std::lock_guard lock(m_);
    return tokens_.count(refresh) > 0;
  }
  void add(const std::string& refresh) {
    std::lock_guard lock(m_);
    tokens_.insert(refresh);
  }

 private:
  std::mutex m_;
  std::set<std::string> tokens_;
};

class GoogleAuthenticator {
 public:
  GoogleAuthenticator(ClientSettings settings, std::shared_ptr<AtomicTokenStorage> storage,
                      std::shared_ptr<RefusedRefreshTokens> refused)
      : settings_(std::move(settings)), storage_(std::move(storage)), refused_(std::move(refused)) {}

  // An access token for these scopes: the stored one while it is fresh (and `renew` is not
  // set), else one refreshed with the stored refresh token (and stored). Without a usable
  // token, or when Google refuses the refresh token (invalid_grant), the revoked text; when Google
  // refuses the client instead (invalid_client and the like), `refused` with the sign-in kept;
  // when the token endpoint cannot be reached or stays unavailable past the backoff, a network failure.
  // `abandon` set during a refresh ends it without storing anything. One refresh at a time: a
  // caller that waited for another's refresh takes the token it stored.
  Result<std::string> token(const std::vector<std::string_view>& scopes, const std::atomic<bool>* abandon = nullptr,
                            bool renew = false);

  const AtomicTokenStorage& storage() const { return *storage_; }

 private:
  // How long before its end a token counts as expired: a minute, or half the lifetime of a
  // token this authenticator was given, so a short-lived token is not renewed again at once.
  std::chrono::seconds margin_for(const TokenRecord& t);

  ClientSettings settings_;
  std::shared_ptr<AtomicTokenStorage> storage_;
  HttpClient http_;
  std::mutex refreshing_;  // one renewal at a time
  std::shared_ptr<RefusedRefreshTokens> refused_;
  std::mutex state_;
  std::string granted_token_;
  std::chrono::seconds granted_margin_{0};
};

}  // namespace lf::calendar
