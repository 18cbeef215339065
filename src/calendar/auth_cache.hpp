// The cached Google authenticator shared by the calendar operations.
#pragma once
#include <memory>
#include <mutex>

namespace lf::calendar {

// Defined by the calendar client.
class GoogleAuthenticator;

struct GoogleAuthCache {
  std::mutex mutex;
  std::shared_ptr<GoogleAuthenticator> authenticator;

  // Forgets the cached authenticator (after the tokens change).
  void invalidate() {
    std::lock_guard lock(mutex);
    authenticator.reset();
  }
};

}  // namespace lf::calendar
