#include <cerrno>
#include <gtest/gtest.h>

#include "common/ascii.hpp"
#include "common/json_util.hpp"
#include "common/os_error.hpp"
#include "common/paths.hpp"
#include "common/utf8.hpp"

using namespace lf;

TEST(PathText, LastComponentAndEntryNameKeepTheirOwnMeanings) {
  struct Case {
    const char* path;
    const char* last;   // text after the last slash
    const char* entry;  // the entry's name, trailing slashes ignored, none for . and ..
  } cases[] = {
      {"/card/DCIM/IMG_1.JPG", "IMG_1.JPG", "IMG_1.JPG"},
      {"IMG_1.JPG", "IMG_1.JPG", "IMG_1.JPG"},
      {"/card/DCIM/", "", "DCIM"},
      {"/card/..", "..", ""},
      {"/card/.", ".", ""},
      {"/", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(last_component(c.path), c.last);
    EXPECT_EQ(entry_name(c.path), c.entry);
  }
  EXPECT_EQ(join("/a", "b"), "/a/b");
  EXPECT_EQ(join("/", "b"), "/b");
  EXPECT_EQ(parent_dir("/a/b"), "/a");
  EXPECT_EQ(parent_dir("/b"), "/");
  EXPECT_EQ(parent_dir("b"), ".");
}

TEST(PathText, AsciiCaseLeavesOtherBytesAlone) {
  EXPECT_EQ(ascii_lower("MP4.\xC3\x89Z"), "mp4.\xC3\x89z");
  EXPECT_TRUE(starts_with_ascii_ci("HTTPS://x", "https://"));
  EXPECT_FALSE(starts_with_ascii_ci("http", "https://"));
}

TEST(OsError, KindFollowsTheErrnoAndTextStaysTheSame) {
  const std::pair<int, ErrKind> cases[] = {{EEXIST, ErrKind::exists},       {ENOENT, ErrKind::not_found},
                                           {ETIMEDOUT, ErrKind::timeout},   {ECONNREFUSED, ErrKind::network},
                                           {EACCES, ErrKind::io}};
  for (const auto& [e, kind] : cases) {
    const Err x = os_err(e);
    EXPECT_EQ(x.kind, kind) << e;
    EXPECT_EQ(x.text, os_error_text(e));
  }
}

TEST(JsonText, DirectWriterMatchesTheLibraryAtEveryOffset) {
  // Each byte that needs care, at every position across the eight-byte steps of a long text.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\x20",
                                  "\xc3\xa9", "\xff", "\xe2\x82", "\xed\xa0\x80", "\xf0\x9f\x93\xb7"};
  for (const auto& sp : specials) {
    for (size_t at = 0; at <= 19; ++at) {
      for (size_t len : {at + sp.size(), size_t{24}, size_t{33}}) {
        std::string s(std::max(len, at + sp.size()), 'a');
        s.replace(at, sp.size(), sp);
        std::string out;
        append_json_string(out, s);
        EXPECT_EQ(out, json_text_lossy(Json(s))) << at << " " << len;
        EXPECT_EQ(is_valid_utf8(s), lossy_utf8(s) == s) << at << " " << len;
      }
    }
  }
}
