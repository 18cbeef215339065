#include <cerrno>
#include <gtest/gtest.h>

#include "common/ascii.hpp"
#include "common/os_error.hpp"
#include "common/paths.hpp"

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
