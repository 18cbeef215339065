// The one-shot receiver of the browser's redirect at the end of the sign-in page's consent.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lf {
class CommandTable;
}

namespace lf::calendar {

// The page answered to the redirect (the whole answer: status line, header, document).
extern const std::string_view kSignInClosingPage;

struct ReceiverLimits {
  uint16_t port = 3456;
  std::chrono::seconds wait{300};          // for the redirect, from the bind on
  std::chrono::milliseconds read{2000};    // for one connection's request line and answer
  size_t max_connections = 256;             // served at once; past it the oldest is dropped
  size_t max_line = 4096;
};

// True for a GET whose target's query has the key "token" with a token as its first value (not
// empty, visible ASCII once decoded): the redirect, not a stray request.
bool is_sign_in_redirect(std::string_view request_line);

// Binds 127.0.0.1 only, calls `open_browser`, and waits for the redirect: any other request
// is answered 404 and the wait goes on. Connections are served side by side, each within its
// own limit, so idle ones never hold off the redirect. Answers the redirect's request target.
// Blocks.
Result<std::string> receive_sign_in_redirect(const std::function<Status()>& open_browser,
                                             const ReceiverLimits& limits = {});

}  // namespace lf::calendar
