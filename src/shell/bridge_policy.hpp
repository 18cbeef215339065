// Which calls from a page the bridge lets through to the dispatcher.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lf::shell {

// "scheme://host[:port]" of an address, lower-cased scheme and host; empty when it has none.
std::string origin_of(std::string_view uri);

// True when the address is a page of one of `own_origins`.
bool is_own_page(std::string_view uri, const std::vector<std::string>& own_origins);

// The refusal text for a call, or nothing when it may be dispatched. `page_uri` is the
// address of the page in the calling view; `origin_header` the request's Origin, if any.
// Core commands run only for the application's own pages; "plugin:" names belong to the
// platform layer, which grants nothing yet.
std::optional<std::string> refusal_for(std::string_view name, std::string_view page_uri,
                                       std::optional<std::string_view> origin_header,
                                       const std::vector<std::string>& own_origins);

}  // namespace lf::shell
