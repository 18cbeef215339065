// The answer to one request of the application's own scheme, on the main thread. The body is
// handed to the engine without a copy; a large one gives its pages back once the engine read it.
#pragma once
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace lf::shell {

// Answers at least this long are followed by a malloc_trim, in the worker that built them
// and once their text is freed.
inline constexpr size_t kTrimAfterAnswerBytes = size_t{1} << 20;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Ends `req` with this status, body, content type (none when empty) and headers.
void finish_request(WebKitURISchemeRequest* req, guint status, const char* reason, std::string body,
                    const std::string& content_type, const HeaderList& headers);

}  // namespace lf::shell
