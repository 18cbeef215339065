#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "dispatch/binding.hpp"
#include "dispatch/dispatcher.hpp"
#include "media/asset.hpp"

using namespace lf;

namespace {

CommandSpec spec_with(std::vector<Param> params) {
  CommandSpec s;
  s.name = "probe_kinds";
  s.params = std::move(params);
  s.body = [](Invocation&) { return Answer::success(); };
  return s;
}

struct KindCase {
  Kind kind;
  const char* json;
  const char* reason;  // empty: accepted
};

}  // namespace

TEST(Binding, EveryKindAcceptsAndRefusesWithTheReadersReason) {
  const KindCase cases[] = {
      {Kind::Text, R"("x")", ""},
      {Kind::Text, "null", "invalid type: null, expected a string"},
      {Kind::Text, "5", "invalid type: integer `5`, expected a string"},
      {Kind::Bool, "true", ""},
      {Kind::Bool, "1", "invalid type: integer `1`, expected a boolean"},
      {Kind::Bool, R"("true")", R"(invalid type: string "true", expected a boolean)"},
      {Kind::U16, "0", ""},
      {Kind::U16, "65535", ""},
      {Kind::U16, R"("21")", R"(invalid type: string "21", expected u16)"},
      {Kind::U16, "21.5", "invalid type: floating point `21.5`, expected u16"},
      {Kind::U16, "21.0", "invalid type: floating point `21.0`, expected u16"},
      {Kind::U16, "70000", "invalid value: integer `70000`, expected u16"},
      {Kind::U16, "-1", "invalid value: integer `-1`, expected u16"},
      {Kind::I32, "-2147483648", ""},
      {Kind::I32, "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {Kind::U64, "18446744073709551615", ""},
      {Kind::U64, "-1", "invalid value: integer `-1`, expected u64"},
      {Kind::U64, "1.5", "invalid type: floating point `1.5`, expected u64"},
      {Kind::F64, "5", ""},
      {Kind::F64, "2.5", ""},
      {Kind::F64, R"("5")", R"(invalid type: string "5", expected f64)"},
      {Kind::OptI64, "null", ""},
      {Kind::OptI64, "-9223372036854775808", ""},
      {Kind::OptI64, "1.5", "invalid type: floating point `1.5`, expected i64"},
      {Kind::OptBool, "null", ""},
      {Kind::OptBool, "0", "invalid type: integer `0`, expected a boolean"},
      {Kind::TextList, "[]", ""},
      {Kind::TextList, R"(["a","b"])", ""},
      {Kind::TextList, R"({"a":1})", "invalid type: map, expected a sequence"},
      {Kind::TextList, R"(["a",2])", "invalid type: integer `2`, expected a string"},
      {Kind::Text, R"("a\u0000b")", ""},
      {Kind::Path, R"("/tmp/keep.jpg")", ""},
      {Kind::Path, R"("/tmp/keep.jpg\u0000.tmp")", R"(invalid value: string "/tmp/keep.jpg\0.tmp", expected a path without NUL bytes)"},
      {Kind::Path, "5", "invalid type: integer `5`, expected a string"},
      {Kind::PathList, R"(["a","b"])", ""},
      {Kind::PathList, R"(["a","\u0000"])", R"(invalid value: string "\0", expected a path without NUL bytes)"},
      {Kind::I32List, "[0,6]", ""},
      {Kind::I32List, "[1.5]", "invalid type: floating point `1.5`, expected i32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    auto r = bind_value(c.kind, Json::parse(c.json));
    if (*c.reason == 0) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.reason);
    }
  }
}

TEST(Binding, BoundValuesKeepTheirMeaning) {
  auto spec = spec_with({{"port", Kind::U16}, {"limit", Kind::F64}, {"expiresIn", Kind::OptI64},
                         {"deleteSeries", Kind::OptBool}, {"days", Kind::I32List}});
  auto r = bind_args(spec, Json::parse(R"({"port":21,"limit":5,"expiresIn":null,"days":[0,6],"extra":1})"), false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->u16("port"), 21);
  EXPECT_DOUBLE_EQ(r->f64("limit"), 5.0);
  EXPECT_FALSE(r->opt_i64("expiresIn").has_value());
  EXPECT_FALSE(r->opt_bool("deleteSeries").has_value());
  EXPECT_EQ(r->ints("days"), (std::vector<int32_t>{0, 6}));
}

TEST(Binding, FirstFailureInTableOrderIsReported) {
  auto spec = spec_with({{"message", Kind::Text}, {"stack", Kind::Text}});
  struct Case {
    const char* args;
    const char* text;
  } cases[] = {
      {"{}", "invalid args `message` for command `probe_kinds`: command probe_kinds missing required key message"},
      {"[]", "invalid args `message` for command `probe_kinds`: command probe_kinds missing required key message"},
      {"null", "invalid args `message` for command `probe_kinds`: command probe_kinds missing required key message"},
      {R"({"message":"m"})",
       "invalid args `stack` for command `probe_kinds`: command probe_kinds missing required key stack"},
      {R"({"Message":"m","stack":"s"})",
       "invalid args `message` for command `probe_kinds`: command probe_kinds missing required key message"},
      {R"({"message":1,"stack":2})",
       "invalid args `message` for command `probe_kinds`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = bind_args(spec, Json::parse(c.args), false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST(Binding, BytesPayload) {
  auto with_args = spec_with({{"path", Kind::Text}});
  auto r = bind_args(with_args, Json(), true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `path` for command `probe_kinds`: command probe_kinds expected a value for key path but the "
            "IPC call used a bytes payload");
  EXPECT_TRUE(bind_args(spec_with({}), Json(), true).ok());
}

TEST(Binding, AssetItemAsObjectOrArray) {
  // Assets reach the binder as JSON; the sorting commands check them in binding order.
  const char* object = R"({"id":"reel-1","primary_path":"/s/a.jpg","all_exposures":[],"room_label":"Unsorted",
                         "timestamp":0,"created":7,"asset_type":"Video","name":"a.jpg","copy_of":"x"})";
  auto a = media::asset_from_json(Json::parse(object));
  ASSERT_TRUE(a.ok()) << a.error();
  auto b = media::asset_from_json(Json::parse(R"(["reel-1","/s/a.jpg",[],"Unsorted",0,7,"Video","a.jpg"])"));
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*a, *b);

  const auto table = build_command_table();
  const CommandSpec* del = table->find("delete_asset");
  ASSERT_NE(del, nullptr);
  struct Case {
    const char* json;
    const char* reason;
  } refused[] = {
      {R"(["a","b",[],"Main",0,0,"Video"])", "invalid length 7, expected struct AssetItem with 8 elements"},
      {R"({"id":"a","primary_path":"p","all_exposures":[],"room_label":"Main","timestamp":-1,"created":0,
          "asset_type":"Video","name":"n"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","primary_path":"p","all_exposures":[],"room_label":"Main","timestamp":1.5,"created":0,
          "asset_type":"Video","name":"n"})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"a","primary_path":"p","all_exposures":[],"room_label":"Main","timestamp":1,"created":0,
          "asset_type":"bracket","name":"n"})",
       "unknown variant `bracket`, expected one of `Bracket`, `Video`, `Folder`"},
      {R"({"id":"a","primary_path":"p","all_exposures":[],"room_label":"Main","timestamp":1,"created":0,
          "asset_type":"Video"})",
       "missing field `name`"},
      {R"("a")", R"(invalid type: string "a", expected struct AssetItem)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.json);
    EXPECT_FALSE(media::asset_from_json(Json::parse(c.json)).ok());
    auto r = bind_args(*del, Json{{"stack", Json::parse(c.json)}}, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("invalid args `stack` for command `delete_asset`: ") + c.reason);
  }

  // The asset is checked before the parameters after it.
  auto first_wins = bind_args(*table->find("rename_asset"), Json{{"stack", "a"}, {"newNames", 5}}, false);
  ASSERT_FALSE(first_wins.ok());
  EXPECT_EQ(first_wins.error(),
            R"(invalid args `stack` for command `rename_asset`: invalid type: string "a", expected struct AssetItem)");

  const CommandSpec* commit = table->find("commit_sorted_stacks");
  ASSERT_NE(commit, nullptr);
  auto list = bind_args(*commit, Json{{"stacks", Json::parse(std::string("[") + object + "]")}, {"outputFolder", "/o"}},
                        false);
  ASSERT_TRUE(list.ok()) << list.error();
  auto not_list = bind_args(*commit, Json{{"stacks", Json::parse(object)}, {"outputFolder", "/o"}}, false);
  ASSERT_FALSE(not_list.ok());
  EXPECT_EQ(not_list.error(), "invalid args `stacks` for command `commit_sorted_stacks`: invalid type: map, expected a sequence");
}

TEST(AnswerEnvelope, TextAnswersWrapAsTheirTreeDoes) {
  // Odd texts, a large number and nesting: the page must read the same value either way.
  const Json value = Json::array({Json{{"id", R"(say "cheese")"}, {"path", "back\\slash\ttab\nline\x01"}, {"n", UINT64_MAX}},
                                  Json{{"name", "caf\xc3\xa9 \xf0\x9f\x93\xb7"}, {"empty", Json::array()}}, nullptr});
  const std::string page = envelope_text(Answer::success(value));
  EXPECT_EQ(Json::parse(page), (Json{{"ok", true}, {"value", value}}));
  // Wrapped in the room a writer left, or copied once when there is none.
  std::string roomy = json_text_lossy(value);
  roomy.reserve(roomy.size() + kEnvelopeRoom);
  EXPECT_EQ(envelope_text(Answer::success_text(roomy)), page);
  std::string tight = json_text_lossy(value);
  tight.shrink_to_fit();
  EXPECT_EQ(envelope_text(Answer::success_text(tight)), page);
  const std::string failed = envelope_text(Answer::failure("no such folder", Json{{"placed", 2}}));
  EXPECT_EQ(Json::parse(failed), (Json{{"ok", false}, {"error", "no such folder"}, {"detail", {{"placed", 2}}}}));
}
