// Decoding of %XX escapes in address paths and query strings; the scheme and host of an address.
#pragma once
#include <string>
#include <string_view>

namespace lf {

// %XX becomes its byte; a malformed escape stays as written. With `plus_is_space` (form
// encoding of query strings) "+" is a space.
std::string percent_decode(std::string_view s, bool plus_is_space = false);

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX: safe in a path segment,
// a query value and a form field.
std::string percent_encode(std::string_view s);

// The lower-cased scheme and host of an absolute address ("[::1]" keeps its brackets); false
// when it has neither or carries user information.
bool url_scheme_and_host(std::string_view url, std::string& scheme, std::string& host);

// 127.0.0.1, [::1] or localhost (lower-cased host as `url_scheme_and_host` gives it).
bool is_loopback_host(std::string_view host);

// An http or https address on a loopback host.
bool is_loopback_address(std::string_view url);

// https, or plain http on a loopback host only: what may carry a token or key.
bool is_https_or_loopback_address(std::string_view url);

}  // namespace lf
