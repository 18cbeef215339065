/*
 * Decides by origin whether a page may call a command. The page's address is reduced to its origin
 * and looked up in the list of own origins, then the request's Origin header, if present, must be
 * in that list too.
 */
#include "shell/bridge_policy.hpp"

#include <algorithm>
#include <cctype>

#include "common/ascii.hpp"

namespace lf::shell {

std::string origin_of(std::string_view uri) {
  const auto colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view rest = uri.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // An authority with user information ("user@host") counts as no origin.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  std::string out(uri.substr(0, colon + 3));
  out += authority;
  return ascii_lower(out);
}

bool is_own_page(std::string_view uri, const std::vector<std::string>& own_origins) {
  const std::string origin = origin_of(uri);
  return !origin.empty() && std::find(own_origins.begin(), own_origins.end(), origin) != own_origins.end();
}

std::optional<std::string> refusal_for(std::string_view name, std::string_view page_uri,
                                       std::optional<std::string_view> origin_header,
                                       const std::vector<std::string>& own_origins) {
  const std::string refusal = "Command " + std::string(name) + " not allowed by ACL";
  if (!is_own_page(page_uri, own_origins)) return refusal;
  // A same-origin request carries no Origin; any other origin is a foreign page.
  if (origin_header && std::find(own_origins.begin(), own_origins.end(), *origin_header) == own_origins.end())
    return refusal;
  return std::nullopt;
}

}  // namespace lf::shell
