/*
 * Turns errno values into the text shown to users and into the coarser ErrKind that code branches
 * on. The std::error_code overload passes errno-like codes to the int overload, so both give the
 * same form.
 */
#include "common/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace lf {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

ErrKind os_error_kind(int err) {
  switch (err) {
    case EEXIST: return ErrKind::exists;
    case ENOENT: return ErrKind::not_found;
    case ETIMEDOUT: return ErrKind::timeout;
    case ECANCELED: return ErrKind::cancelled;
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH: return ErrKind::network;
    default: return ErrKind::io;
  }
}

std::string os_error_text(const std::error_code& ec) {
  // Numbers in these two categories are errno values here; another category's number would get an
  // unrelated strerror text, so its own message is used.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace lf
