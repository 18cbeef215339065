// JSON helpers shared by the argument binding and the record readers.
#pragma once
#include <nlohmann/json.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lf {

using Json = nlohmann::ordered_json;  // keeps record keys in their declared order
using OrderedJson = Json;

// How a mismatching value is named in "invalid type: ..." / "invalid value: ..." reasons:
// null, boolean `true`, integer `5`, floating point `2.5`, string "x", sequence, map.
std::string describe_unexpected(const Json& v);

// "invalid type: <what v is>, expected <expected>"
std::string invalid_type(const Json& v, std::string_view expected);
// "invalid value: <what v is>, expected <expected>"
std::string invalid_value(const Json& v, std::string_view expected);

// The expectation named when a path or name argument holds a NUL byte, which every system
// call would read as the end of the path.
inline constexpr std::string_view kNoNulExpected = "a path without NUL bytes";
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A text quoted the way the reasons quote strings: "a\"b\n".
std::string quoted(std::string_view s);

// Shortest round-trip form of a double, always with a fraction or exponent ("2.0", "1e20").
std::string float_text(double d);

// Compact JSON text that never throws on text that is not UTF-8: each invalid sequence is
// written as U+FFFD (file names are bytes; the page reads UTF-8).
std::string json_text_lossy(const Json& v);

// Appends `s` as a JSON string (quotes included) the way json_text_lossy writes it, copying
// runs that need no escape at once: for large texts written record by record.
void append_json_string(std::string& out, std::string_view s);

// Text read from anywhere outside the program (a service's answer, the page's arguments, a file)
// nests arrays and objects no deeper than this: the parsers, and every walk over the values they
// make, recurse once per level.
inline constexpr size_t kMaxJsonDepth = 512;

// The offset of the first bracket in `text` that opens a level past `max_depth`, or nothing.
// Brackets inside strings (escaped quotes included) do not count; malformed text is left to the
// parser.
std::optional<size_t> json_too_deep_at(std::string_view text, size_t max_depth = kMaxJsonDepth);

// Throws the parse_error Json::parse throws for malformed text when `text` nests deeper than
// `max_depth`: called before any parser sees outside text.
void require_json_depth(std::string_view text, size_t max_depth = kMaxJsonDepth);

// Json::parse of outside text, refusing deep nesting first; throws Json::parse_error.
Json parse_json(std::string_view text);
// The same without exceptions: a discarded value for malformed or too deeply nested text.
Json parse_json_or_discarded(std::string_view text);

// A key given twice in one object of parsed JSON text.
struct DuplicateKey {
  bool found = false;
  std::string key;        // the key given twice
  std::string top_level;  // the key of the outermost object under which it lies (the key itself at the top)
};

// Parses JSON text like Json::parse (throwing its parse_error on malformed text) but refuses
// an object that names a key twice, which plain parsing would collapse to the last value, and
// nesting deeper than kMaxJsonDepth.
// Answers the value, or fills `dup` and answers null.
Json parse_json_rejecting_duplicate_keys(std::string_view text, DuplicateKey& dup);

}  // namespace lf
