// JSON helpers shared by the argument binding and the record readers.
#pragma once
#include <nlohmann/json.hpp>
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

// A key given twice in one object of parsed JSON text.
struct DuplicateKey {
  bool found = false;
  std::string key;        // the key given twice
  std::string top_level;  // the key of the outermost object under which it lies (the key itself at the top)
};

// Parses JSON text like Json::parse (throwing its parse_error on malformed text) but refuses
// an object that names a key twice, which plain parsing would collapse to the last value.
// Answers the value, or fills `dup` and answers null.
Json parse_json_rejecting_duplicate_keys(std::string_view text, DuplicateKey& dup);

}  // namespace lf
