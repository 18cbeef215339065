// The cached Google authenticator shared by the calendar operations.
#pragma once
#include <memory>
#include <mutex>

#include "calendar/google_auth.hpp"
#include "calendar/token_file.hpp"

namespace lf {
class App;
}

namespace lf::calendar {

struct GoogleAuthCache {
  std::mutex mutex;  // held only to look up, store or clear, never across a wait
  std::shared_ptr<GoogleAuthenticator> authenticator;
  // Outlives every authenticator the cache drops.
  const std::shared_ptr<RefusedRefreshTokens> refused = std::make_shared<RefusedRefreshTokens>();

  // Forgets the cached authenticator (after the tokens change). Authenticators still in use
  // by running operations can no longer write the token file.
  void invalidate() {
    advance_token_generation();
    std::lock_guard lock(mutex);
    authenticator.reset();
  }
};

// Invalidates the application's cache; only the generation advances when none is registered.
void invalidate_auth_cache(App& app);

}  // namespace lf::calendar
