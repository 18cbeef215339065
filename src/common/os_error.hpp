// The one form in which operating-system failures reach the user.
#pragma once
#include <string>
#include <system_error>

#include "common/result.hpp"

namespace lf {

// "<strerror> (os error <errno>)", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);
inline std::string last_os_error() { return os_error_text(errno); }
std::string os_error_text(const std::error_code& ec);

// What code may decide on for an errno: EEXIST is `exists`, ENOENT `not_found`, ETIMEDOUT
// `timeout`, a refused or broken connection `network`; any other errno is `io`.
ErrKind os_error_kind(int err);
// The error for an errno: its text and its kind.
inline Err os_err(int err) { return Err{os_error_text(err), os_error_kind(err)}; }

}  // namespace lf
