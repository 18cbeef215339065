/*
 * Writes, describes and parses JSON text. Parsing starts with a depth scan: json_too_deep_at walks
 * the raw bytes without recursion, and the parse functions run the recursive parser only when it
 * finds no bracket past the limit. That scan and append_json_string both test eight bytes per step
 * with word arithmetic and go byte by byte where a word cannot be passed whole. The describing and
 * quoting functions build error reasons, whose escapes differ from JSON's.
 */
#include "common/json_util.hpp"

#include "common/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <set>
#include <vector>

namespace lf {

std::string json_text_lossy(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

void append_json_string(std::string& out, std::string_view s) {
  // The recursion ends only if lossy_utf8 returns text that is_valid_utf8 accepts.
  if (!is_valid_utf8(s)) {
    append_json_string(out, lossy_utf8(s));
    return;
  }
  static const char* hex = "0123456789abcdef";
  out += '"';
  // The bytes from run up to i need no escape and are not copied yet; they are flushed when an
  // escape is due and once more after the loop.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Passes eight bytes at once when none is a control character, a quote or a backslash.
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      const uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
      // A byte's high bit is set in a term when the byte is below 0x20, or when its xor with the
      // quote or backslash is zero. The "& ~" parts keep bytes of 0x80 and above, as in UTF-8
      // sequences, from matching. A borrow can also flag a byte above a real hit, so the word only
      // says "look closer" and the byte test below decides.
      const uint64_t hit = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash);
      if (hit & highs) break;
      i += 8;
    }
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

std::string float_text(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  // The letters cover exponents, inf and nan, which must not gain a fraction: 2 becomes 2.0, while
  // 1e+20 is left for the next step.
  if (s.find_first_of(".einEIN") == std::string::npos) s += ".0";
  // 1e+20 is written 1e20
  if (auto p = s.find("e+"); p != std::string::npos) s.erase(p + 1, 1);
  return s;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + lf::quoted(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Binary and discarded values land here.
    default: return "bytes";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + describe_unexpected(v) + ", expected " + std::string(expected);
}

namespace {
// Thrown out of the parser callback to stop at the repeated key, and caught in
// parse_json_rejecting_duplicate_keys.
struct DuplicateFound {
  DuplicateKey dup;
};
}  // namespace

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// The high bit of each byte of `w` that is `c`; exact up to the lowest such byte (the bits above
// it may be set by the borrow), which is all the scan asks.
constexpr uint64_t bytes_of(uint64_t w, unsigned char c) {
  // A byte equal to c becomes 0, and 0 - 1 sets its high bit. For c = 0x22, the byte 0x22 gives
  // 0xff & 0xff & 0x80 = 0x80, while 0x41 gives 0x62 & 0x9c & 0x80 = 0.
  const uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// The offset of the first byte of `p` (up to `end`) for which `hits` of an 8-byte word is set.
template <class Hits>
const char* skip_to(const char* p, const char* end, Hits hits) {
  uint64_t w;
  while (end - p >= 8) {
    std::memcpy(&w, p, 8);
    // In little-endian order the lowest set bit belongs to the earliest byte: bit 23 gives 23 >> 3
    // = 2, the third byte of the word.
    if (const uint64_t m = hits(w)) return p + (__builtin_ctzll(m) >> 3);
    p += 8;
  }
  // With fewer than eight bytes left, p may rest on a byte that is no hit, so the caller must test
  // *p itself.
  return p;
}

}  // namespace

std::optional<size_t> json_too_deep_at(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  const char* const begin = text.data();
  const char* p = begin;
  const char* const end = p + text.size();
  // OR-ing in 0x20 makes '[' and ']' of '{' and '}', and no other byte becomes either.
  const auto structural = [](uint64_t w) {
    const uint64_t folded = w | (kOnes * 0x20);
    return bytes_of(w, '"') | bytes_of(folded, '{') | bytes_of(folded, '}');
  };
  const auto string_end = [](uint64_t w) { return bytes_of(w, '"') | bytes_of(w, '\\'); };
  for (; (p = skip_to(p, end, structural)) < end; ++p) {
    switch (*p) {
      case '"':
        // The string's end: a backslash takes the byte after it, whatever it is.
        for (++p;; p += 2) {
          p = skip_to(p, end, string_end);
          while (p < end && *p != '"' && *p != '\\') ++p;
          // The string never closes, so no later bracket can lie outside it.
          if (p >= end) return std::nullopt;
          if (*p == '"') break;
        }
        break;
      case '[':
      case '{':
        // With max_depth 2, the text "[[[" raises depth to 3 at its last bracket and answers
        // offset 2.
        if (++depth > max_depth) return static_cast<size_t>(p - begin);
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth around.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

void require_json_depth(std::string_view text, size_t max_depth) {
  // The offset counts from 0 but parse_error positions count from 1, hence the + 1.
  if (const auto at = json_too_deep_at(text, max_depth))
    throw Json::parse_error::create(101, *at + 1, "nested deeper than " + std::to_string(max_depth) + " levels",
                                    static_cast<const Json*>(nullptr));
}

Json parse_json(std::string_view text) {
  require_json_depth(text);
  return Json::parse(text.begin(), text.end());
}

Json parse_json_or_discarded(std::string_view text) {
  if (json_too_deep_at(text)) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

Json parse_json_rejecting_duplicate_keys(std::string_view text, DuplicateKey& dup) {
  require_json_depth(text);
  std::vector<std::set<std::string>> open;  // keys seen so far in each object being parsed
  std::string top;
  Json::parser_callback_t cb = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open.emplace_back(); break;
      case Json::parse_event_t::object_end: if (!open.empty()) open.pop_back(); break;
      case Json::parse_event_t::key: {
        const auto& k = parsed.get_ref<const std::string&>();
        // At size 1 the key belongs to the outermost object; deeper keys leave top alone, so
        // {"a":{"b":1,"b":2}} reports b under a. Setting top before the insert makes a repeated
        // outermost key name itself.
        if (open.size() == 1) top = k;
        if (!open.empty() && !open.back().insert(k).second) throw DuplicateFound{{true, k, top}};
        break;
      }
      default: break;
    }
    // Returning false would make the parser drop the value.
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), cb);
  } catch (const DuplicateFound& d) {
    dup = d.dup;
    // Null is also a valid parse result and dup is untouched on success, so the caller must pass a
    // fresh dup and test dup.found.
    return nullptr;
  }
}

}  // namespace lf
