// File names are bytes; the page gets UTF-8 with U+FFFD in place of invalid sequences.
#pragma once
#include <string>
#include <string_view>

namespace lf {

bool is_valid_utf8(std::string_view s);
std::string lossy_utf8(std::string_view s);

}  // namespace lf
