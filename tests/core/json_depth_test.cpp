// Outside JSON nested past the bound is refused with a clear error before any parser recurses,
// by every reader in the core; brackets inside strings never count; and no reader parses text
// without the bound in front of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "calendar/event_record.hpp"
#include "common/json_util.hpp"
#include "core/core_commands.hpp"
#include "lookups/safety.hpp"
#include "storage/trash_record.hpp"
#include "support/deep_json.hpp"
#include "update/manifest.hpp"

using namespace lf;
using namespace lf::test;

namespace {

const std::string kTooDeep = "nested deeper than 512 levels";

// A reader of outside text: `wrap` places a value `levels` deep in a document it takes, and
// `read` answers whether it refused the document for its depth.
struct Reader {
  const char* name;
  size_t levels;
  std::function<std::string(const std::string&)> wrap;
  std::function<bool(const std::string&)> refused_deep;
};

bool throws_too_deep(const std::function<void()>& f) {
  try {
    f();
  } catch (const Json::parse_error& e) {
    return std::string(e.what()).find(kTooDeep) != std::string::npos;
  } catch (const std::exception&) {
  }
  return false;
}

std::vector<Reader> readers() {
  const auto bare = [](const std::string& v) { return v; };
  return {
      {"parse_json", 0, bare, [](const std::string& t) { return throws_too_deep([&] { (void)parse_json(t); }); }},
      {"parse_json_or_discarded", 0, bare, [](const std::string& t) { return parse_json_or_discarded(t).is_discarded(); }},
      {"the page's arguments", 1, [](const std::string& v) { return "{\"options\":" + v + "}"; },
       [](const std::string& t) {
         return throws_too_deep([&] {
           DuplicateKey dup;
           (void)parse_json_rejecting_duplicate_keys(t, dup);
         });
       }},
      {"a Google listing page", 3, [](const std::string& v) { return "{\"items\":[{\"id\":\"e\",\"summary\":" + v + "}]}"; },
       [](const std::string& t) { return throws_too_deep([&] { (void)calendar::read_event_page(t); }); }},
      {"the update manifest", 1, [](const std::string& v) { return "{\"version\":\"9.0.0\",\"notes\":" + v + "}"; },
       [](const std::string& t) {
         auto r = update::parse_manifest(t, "4.3.0", update::current_target());
         return !r && r.error() == "The update manifest nests deeper than 512 levels.";
       }},
      {"credentials.json", 2, [](const std::string& v) { return "{\"web\":{\"client_id\":" + v + "}}"; },
       [](const std::string& t) {
         auto r = core::google_credentials_from(t);
         return !r && r.error().find(kTooDeep) != std::string::npos;
       }},
      {"the census table", 1, [](const std::string& v) { return "[" + v + "]"; },
       // read_median answers nothing for any text it cannot read: alive is what is asked of it
       [](const std::string& t) { return !lookups::read_median(t); }},
      {"a trash record", 1, [](const std::string& v) { return "{\"entries\":" + v + "}"; },
       [](const std::string& t) { return !storage::parse_manifest(t); }},
  };
}

}  // namespace

TEST(JsonDepth, TheScanCountsOnlyBracketsThatNest) {
  for (const size_t depth : {size_t{1}, size_t{511}, size_t{512}, size_t{513}, size_t{100000}, size_t{1000000}})
    for (const Nest shape : nest_shapes()) {
      SCOPED_TRACE(std::to_string(depth) + " " + nest_name(shape));
      const std::string text = nested(depth, shape);
      const auto at = json_too_deep_at(text);
      if (shape == Nest::InString || depth <= kMaxJsonDepth) {
        EXPECT_FALSE(at);
      } else {
        ASSERT_TRUE(at);
        // the bracket that opens level 513
        size_t level = 0;
        for (size_t i = 0; i <= *at; ++i) level += text[i] == '[' || text[i] == '{';
        EXPECT_EQ(level, 513u);
      }
    }
  // escapes: a backslash takes the byte after it, so an escaped quote does not end the string
  EXPECT_FALSE(json_too_deep_at("[\"\\\"" + std::string(600, '[') + "\"]"));
  EXPECT_FALSE(json_too_deep_at("[\"\\\\\"]" + std::string(100, ']')));
  EXPECT_TRUE(json_too_deep_at("[\"\\\\\"," + nested(600, Nest::Arrays) + "]"));
  // closing brackets never take the count below zero
  EXPECT_TRUE(json_too_deep_at(std::string(1000, ']') + nested(513, Nest::Arrays)));
  EXPECT_FALSE(json_too_deep_at(nested(3, Nest::Arrays), 3));
  EXPECT_TRUE(json_too_deep_at(nested(4, Nest::Arrays), 3));
}

TEST(JsonDepth, EveryReaderRefusesPastTheBoundAndTakesUpToIt) {
  for (const auto& r : readers())
    for (const size_t depth : deep_cases())
      for (const Nest shape : nest_shapes()) {
        SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(depth) + " " + nest_name(shape));
        const std::string text = r.wrap(nested(depth - r.levels, shape));
        const bool deep = shape != Nest::InString && depth > kMaxJsonDepth;
        if (deep) EXPECT_TRUE(r.refused_deep(text));
        // the plain parsers take anything up to the bound
        else if (r.levels == 0) EXPECT_FALSE(r.refused_deep(text));
        else (void)r.refused_deep(text);
      }
}

// Raw parser calls live in json_util alone; any other file calling one scans the depth itself.
TEST(JsonDepth, NoReaderParsesWithoutTheBound) {
  namespace fs = std::filesystem;
  const std::regex raw(R"((\b(Json|json|PlainJson|OrderedJson|ordered_json|basic_json<[^>]*>)::(parse|sax_parse|accept)\s*\()|(simdjson::))");
  const std::regex bounded(R"(\b(json_too_deep_at|require_json_depth)\s*\()");
  std::vector<std::string> unbounded;
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(std::string(LF_SOURCE_DIR) + "/src")) {
    const std::string ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    ++files;
    if (e.path().filename() == "json_util.cpp") continue;
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::regex_search(text, raw) && !std::regex_search(text, bounded)) unbounded.push_back(e.path().string());
  }
  EXPECT_GT(files, 100u);
  EXPECT_EQ(unbounded, std::vector<std::string>{});
}
