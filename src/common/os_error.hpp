// The one form in which operating-system failures reach the user.
#pragma once
#include <string>
#include <system_error>

namespace lf {

// "<strerror> (os error <errno>)", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);
inline std::string last_os_error() { return os_error_text(errno); }
std::string os_error_text(const std::error_code& ec);

}  // namespace lf
