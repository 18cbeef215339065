/*
 * Checks that a JSON object naming a key twice is refused, first in the parser and then in
 * commands, which must give up before touching files. The parser fills a DuplicateKey with the
 * repeated key and the top-level key it lies under; the command's error names both, as with `name`
 * inside `stack`.
 */
#include <gtest/gtest.h>

#include "common/json_util.hpp"
#include "media_fixtures.hpp"

using namespace lf::test;

TEST(DuplicateKeys, RefusedAtAnyDepthAndNamedWithTheirArgument) {
  struct Case {
    const char* text;
    bool dup;
    const char* key;
    const char* top;
  } cases[] = {
      {R"({"a":1,"b":{"x":1,"y":2}})", false, "", ""},
      {R"({"a":1,"a":2})", true, "a", "a"},
      {R"({"s":[{"id":"1"},{"id":"1","id":"2"}]})", true, "id", "s"},
      {R"({"s":{"n":{"k":1,"k":1}}})", true, "k", "s"},
      {R"({"s":[{"k":1},{"k":1}]})", false, "", ""},  // the same key in two objects is fine
      {R"({"":1,"":2})", true, "", ""},
  };
  for (const auto& c : cases) {
    lf::DuplicateKey d;
    const lf::Json v = lf::parse_json_rejecting_duplicate_keys(c.text, d);
    EXPECT_EQ(d.found, c.dup) << c.text;
    EXPECT_EQ(d.key, c.key) << c.text;
    EXPECT_EQ(d.top_level, c.top) << c.text;
    if (!c.dup) EXPECT_EQ(v, lf::Json::parse(c.text)) << c.text;
  }
  // Broken JSON still throws the library's own parse error.
  lf::DuplicateKey d;
  EXPECT_THROW(lf::parse_json_rejecting_duplicate_keys("{\"a\":", d), lf::Json::parse_error);
}

// The stack would otherwise be usable: its photo exists, so only the early refusal keeps the file
// in place and the output folder from being made.
TEST(DuplicateKeys, AnAssetItemNamingAKeyTwiceIsRefusedBeforeAnyFileIsTouched) {
  TempDir d;
  write_file(d / "a.jpg", "x");
  const std::string stack = R"({"id":"1","primary_path":")" + d / "a.jpg" + R"(","all_exposures":[")" + d / "a.jpg" +
                            R"("],"room_label":"Main","timestamp":0,"created":0,"asset_type":"Bracket","name":"a.jpg","name":"b.jpg"})";
  auto r = invoke({"delete_asset", R"({"stack":)" + stack + "}"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines().at(0), "ERR invalid args `stack` for command `delete_asset`: duplicate field `name`");
  EXPECT_TRUE(exists(d / "a.jpg"));
  auto commit = invoke({"commit_sorted_stacks", R"({"outputFolder":")" + d / "out" + R"(","stacks":[)" + stack + "]}"});
  EXPECT_EQ(commit.lines().at(0), "ERR invalid args `stacks` for command `commit_sorted_stacks`: duplicate field `name`");
  EXPECT_FALSE(exists(d / "out"));
}
