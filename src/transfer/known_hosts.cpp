/*
 * Judges a server's key against the text of a known_hosts file, which the caller passes in already
 * loaded. Both lookups parse the whole text afresh on each call, drop the lines that do not parse,
 * and test each remaining line's host field against a name built from host and port. Nothing is
 * kept between calls, so an edited text takes effect at the next one. Host matching is separate
 * from key comparison: a line has to name the host before its key counts.
 */
#include "transfer/known_hosts.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace lf::transfer {

namespace {

constexpr std::string_view kSpace = " \t";
constexpr std::string_view kHashMagic = "|1|";
constexpr size_t kSha1Bytes = 20;

// std::tolower is undefined for negative values other than EOF, so a char above 127 has to pass
// through unsigned char first.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Padding is optional and leftover low bits are dropped: a 20-byte hash is 27 characters plus "=",
// and 27 * 6 = 162 bits give 20 bytes with 2 bits over. A character outside the alphabet fails the
// whole text.
std::optional<std::string> base64_decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Spent bits run off the top of the unsigned accumulator; at most the low 12 are still needed
    // here.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (bits >= 6) return std::nullopt;  // a single leftover character holds no whole byte
  return out;
}

// The key type named at the start of a wire-form key ("ssh-ed25519", "ssh-rsa", ...).
std::string_view blob_type(std::string_view blob) {
  // A four-byte big-endian length comes first: 00 00 00 0b means the next 11 bytes are the type,
  // as in "ssh-ed25519". An empty result means the blob is malformed.
  if (blob.size() < 4) return {};
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(blob[i]);
  // Subtracting from the size, already known to be at least 4, avoids the 32-bit wrap that n + 4
  // could have.
  if (n > blob.size() - 4) return {};
  return blob.substr(4, n);
}

// OpenSSH's wildcard match: "*" any run, "?" any one character; the caller lowers both.
bool wildcard_match(std::string_view s, std::string_view p) {
  // Only the latest "*" is retried, each time swallowing one more character. With "abcb" against
  // "*b", the first "b" matches too early, so the scan goes back to the star and ends on the last
  // "b".
  size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++si;
      ++pi;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// A comma-separated pattern list: any negated pattern that matches rules the line out.
bool patterns_match(std::string_view name, std::string_view list) {
  bool positive = false;
  while (true) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    bool negated = !item.empty() && item[0] == '!';
    if (negated) item.remove_prefix(1);
    std::string pattern(item);
    for (char& c : pattern) c = lower(c);
    if (wildcard_match(name, pattern)) {
      // Returns at once, even after an earlier positive match: "*.example.org,!old.example.org"
      // excludes old.example.org in either order. A list of negations alone matches nothing.
      if (negated) return false;
      positive = true;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return positive;
}

// "|1|<base64 salt>|<base64 HMAC-SHA1 of the name under the salt>".
bool hashed_match(std::string_view name, std::string_view field) {
  // The caller has already checked the prefix. What follows is treated as one hashed name, so
  // wildcards and negation do not apply.
  field.remove_prefix(kHashMagic.size());
  size_t bar = field.find('|');
  if (bar == std::string_view::npos) return false;
  auto salt = base64_decode(field.substr(0, bar));
  auto want = base64_decode(field.substr(bar + 1));
  if (!salt || !want || salt->size() != kSha1Bytes || want->size() != kSha1Bytes) return false;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(name.data());
  if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()), data, name.size(), md, &md_len))
    return false;
  return md_len == kSha1Bytes && std::string_view(reinterpret_cast<const char*>(md), md_len) == *want;
}

bool host_field_matches(std::string_view name, std::string_view field) {
  if (field.substr(0, kHashMagic.size()) == kHashMagic) return hashed_match(name, field);
  return patterns_match(name, field);
}

// Takes one field off the front of rest, skipping leading blanks; an empty result means none is
// left.
std::string_view next_field(std::string_view& rest) {
  size_t start = rest.find_first_not_of(kSpace);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  size_t end = rest.find_first_of(kSpace);
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return field;
}

enum class Marker { none, revoked, cert_authority };

struct Line {
  Marker marker = Marker::none;
  // Points into the text given to parse_file, which must outlive the line.
  std::string_view hosts;
  std::string key;  // wire form
};

std::optional<Line> parse_line(std::string_view text) {
  // Files with CRLF endings leave a carriage return here, since lines are split at the newline
  // alone.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  std::string_view rest = text;
  std::string_view first = next_field(rest);
  if (first.empty() || first[0] == '#') return std::nullopt;
  Line line;
  if (first[0] == '@') {
    if (first == "@revoked") line.marker = Marker::revoked;
    else if (first == "@cert-authority") line.marker = Marker::cert_authority;
    else return std::nullopt;  // a marker this reader does not know: the line is not trusted
    first = next_field(rest);
  }
  line.hosts = first;
  std::string_view type = next_field(rest);
  std::string_view encoded = next_field(rest);
  // Anything after the key, such as a comment, is not read.
  if (line.hosts.empty() || type.empty() || encoded.empty()) return std::nullopt;
  auto key = base64_decode(encoded);
  // The named type must be the key's own, as OpenSSH checks when it parses the key.
  if (!key || blob_type(*key).empty() || blob_type(*key) != type) return std::nullopt;
  line.key = std::move(*key);
  return line;
}

std::vector<Line> parse_file(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (auto line = parse_line(text.substr(0, nl))) lines.push_back(std::move(*line));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Revoked outranks match, which outranks mismatch. The loop therefore runs on after a match,
// because a later line may revoke the same key.
HostKeyVerdict verdict_for(const std::vector<Line>& lines, const std::string& name, std::string_view key) {
  const std::string_view type = blob_type(key);
  bool matched = false, other_key = false;
  for (const auto& l : lines) {
    if (l.marker == Marker::cert_authority || !host_field_matches(name, l.hosts)) continue;
    if (l.marker == Marker::revoked) {
      if (l.key == key) return HostKeyVerdict::revoked;  // whatever else the file says
      continue;
    }
    // A different key counts as a mismatch only when its type is the same: a host recorded with
    // ssh-rsa alone that offers ssh-ed25519 yields not_found.
    if (l.key == key) matched = true;
    else if (blob_type(l.key) == type) other_key = true;
  }
  if (matched) return HostKeyVerdict::match;
  return other_key ? HostKeyVerdict::mismatch : HostKeyVerdict::not_found;
}

}  // namespace

// Port 22 gives "example.org", port 2222 gives "[example.org]:2222". Hashed entries are compared
// over exactly these bytes, so case and brackets matter.
std::string known_hosts_name(std::string_view host, uint16_t port) {
  std::string h(host);
  for (char& c : h) c = lower(c);
  return port == 22 ? h : "[" + h + "]:" + std::to_string(port);
}

HostKeyCheck check_host_key(std::string_view known_hosts, std::string_view host, uint16_t port,
                            std::string_view key_blob) {
  const std::vector<Line> lines = parse_file(known_hosts);
  HostKeyCheck out;
  out.verdict = verdict_for(lines, known_hosts_name(host, port), key_blob);
  // The second lookup only sets a hint; the verdict stays not_found.
  if (out.verdict == HostKeyVerdict::not_found && port != 22)
    out.recorded_for_default_port = verdict_for(lines, known_hosts_name(host, 22), key_blob) == HostKeyVerdict::match;
  return out;
}

// Types come in file order without repeats, and lines with a marker do not contribute.
std::vector<std::string> recorded_key_types(std::string_view known_hosts, std::string_view host, uint16_t port) {
  const std::string name = known_hosts_name(host, port);
  std::vector<std::string> types;
  for (const auto& l : parse_file(known_hosts)) {
    if (l.marker != Marker::none || !host_field_matches(name, l.hosts)) continue;
    std::string type(blob_type(l.key));
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(std::move(type));
  }
  return types;
}

}  // namespace lf::transfer
