// Fetching one https address into memory, with the body's progress reported as it arrives.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lf::update {

bool is_https_url(std::string_view url);

struct BodyProgress {
  // Once, before the first chunk (or at the end of an empty body): the announced size, if any.
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(uint64_t chunk_length)> chunk;
};

// GET over https only (redirects too), verified against the system's CA store or SSL_CERT_FILE.
// Answers the body of a 200 answer; more than `max_bytes` is refused.
Result<std::string> https_get(const std::string& url, uint64_t max_bytes, const BodyProgress& progress = {});

}  // namespace lf::update
