// Decoding of %XX escapes in address paths and query strings.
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

}  // namespace lf
