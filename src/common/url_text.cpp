#include "common/url_text.hpp"

#include "common/ascii.hpp"

namespace lf {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (plus_is_space && s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string percent_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool url_scheme_and_host(std::string_view url, std::string& scheme, std::string& host) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  scheme = ascii_lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = ascii_lower(authority.substr(0, close + 1));
  } else {
    host = ascii_lower(authority.substr(0, authority.find(':')));
  }
  return !host.empty();
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

bool is_loopback_address(std::string_view url) {
  std::string scheme, host;
  return url_scheme_and_host(url, scheme, host) && (scheme == "https" || scheme == "http") && is_loopback_host(host);
}

bool is_https_or_loopback_address(std::string_view url) {
  std::string scheme, host;
  if (!url_scheme_and_host(url, scheme, host)) return false;
  return scheme == "https" || (scheme == "http" && is_loopback_host(host));
}

}  // namespace lf
