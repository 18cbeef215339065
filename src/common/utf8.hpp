// File names are bytes; the page gets UTF-8 with U+FFFD in place of invalid sequences.
#pragma once
#include <string>
#include <string_view>

namespace lf {

bool is_valid_utf8(std::string_view s);
std::string lossy_utf8(std::string_view s);

// A reversible UTF-8 form of a name's bytes: each byte of an invalid sequence becomes the
// private-use character U+EF00 + byte (U+EF80..U+EFFF). A valid character of that range is
// written byte by byte the same way, so two different byte strings never share a form.
std::string escape_name_bytes(std::string_view bytes);
// The bytes back: every U+EF80..U+EFFF becomes its byte; everything else is kept.
std::string unescape_name_bytes(std::string_view text);

}  // namespace lf
