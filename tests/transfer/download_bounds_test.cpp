// Servers that lie: a folder that contains itself is seen as one the walk is in where the
// server tells the real folder (PWD, MLSD's unique fact), and otherwise ends a download with the depth error and no empty folders,
// and a delete with the depth error; a file longer than its announced SIZE keeps progress
// within 0-100.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "helpers.hpp"
#include "servers.hpp"

using namespace lf;
using namespace lf::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> tree(const std::string& top) {
  std::vector<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(top)) all.push_back(fs::relative(e.path(), top).string());
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace

TEST(DownloadBounds, AFolderThatContainsItselfEndsWithTheDepthErrorAndNoEmptyFolders) {
  // Every CWD stays in the root, whose "loop" folder is thus inside itself at every level, and
  // neither PWD nor MLSD tells the real folder.
  servers::FaultFtpServer srv({"cwdloop", "blind"});
  fs::create_directories(srv.root + "/loop");
  std::string deepest;
  for (int i = 0; i <= 65; ++i) deepest += "/loop";
  const std::string depth_error =
      "Download failed: the remote folders are nested more than 64 levels deep at " + deepest +
      " (a folder may contain itself)";
  struct Case {
    std::string name, target;                  // the local target, below the test's folder
    std::vector<std::string> before, after;    // what the test's folder holds
  };
  const Case cases[] = {
      {"an empty target", "dl", {"dl"}, {"dl"}},
      {"a target not there yet", "new/sub", {}, {}},
      // The user's own folder of that name stays, with what it held.
      {"an existing folder of that name", "dl", {"dl", "dl/loop", "dl/loop/mine.jpg"},
       {"dl", "dl/loop", "dl/loop/mine.jpg"}},
  };
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    for (const auto& p : c.before) {
      if (p.ends_with(".jpg")) write_file(local / p, "mine");
      else fs::create_directories(local / p);
    }
    auto d = core.call("ftp_download", {{"remotePath", "/loop"}, {"localTargetDir", local / c.target},
                                        {"isDir", true}, {"speedLimitMbps", 0}});
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, depth_error);
    EXPECT_EQ(tree(local.path()), c.after);
  }
}

TEST(DownloadBounds, DeletingAFolderThatContainsItselfEndsWithTheDepthError) {
  servers::FaultFtpServer srv({"cwdloop", "blind"});
  fs::create_directories(srv.root + "/loop");
  write_file(srv.root + "/keep.jpg", "kept");
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  std::string deepest;
  for (int i = 0; i <= 65; ++i) deepest += "/loop";
  auto d = core.call("ftp_delete", {{"path", "/loop"}, {"isDir", true}});
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "Failed to delete dir " + deepest +
                         ": the remote folders are nested more than 64 levels deep (a folder may contain itself)");
  EXPECT_EQ(read_file(srv.root + "/keep.jpg"), "kept");
}

// Where the server tells the real folder, the folder that lists itself is seen to be the one
// the walk is in: the download passes over it, and the delete refuses rather than walk it.
TEST(DownloadBounds, AFolderThatListsItselfIsSeenByItsRealPath) {
  servers::FaultFtpServer srv({"cwdloop"});
  fs::create_directories(srv.root + "/loop");
  write_file(srv.root + "/loop/keep.jpg", "kept");
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  TempDir local;
  auto d = core.call("ftp_download", {{"remotePath", "/loop"}, {"localTargetDir", local.path()}, {"isDir", true},
                                      {"speedLimitMbps", 0}});
  ASSERT_EQ(d.value, "Download successful") << d.error;
  EXPECT_EQ(tree(local.path()), (std::vector<std::string>{"loop"}));
  auto del = core.call("ftp_delete", {{"path", "/loop"}, {"isDir", true}});
  EXPECT_EQ(del.error.rfind("Failed to delete dir /loop/loop: the server lists it as a folder, but it is a link out of "
                            "the folder being deleted or back into it, and removing the link failed: ", 0),
            0u)
      << del.error;
  EXPECT_EQ(read_file(srv.root + "/loop/keep.jpg"), "kept");
}

TEST(DownloadBounds, MoreBytesThanTheAnnouncedSizeKeepProgressWithinHundred) {
  servers::FaultFtpServer srv({"size=4"});
  const std::string data(1 << 20, 'x');
  write_file(srv.root + "/big.jpg", data);
  TempDir local;
  InProcessCore core;
  ASSERT_EQ(core.call("connect_ftp", connect_args(srv.port, "plain")).value, "Connected successfully");
  auto d = core.call("ftp_download", {{"remotePath", "/big.jpg"}, {"localTargetDir", local.path()}, {"isDir", false},
                                      {"speedLimitMbps", 0}});
  ASSERT_EQ(d.value, "Download successful") << d.error;
  EXPECT_EQ(read_file(local / "big.jpg"), data);
  auto events = core.events("upload-progress");
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) {
    double p = e["percentage"].get<double>();
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 100.0);
  }
  EXPECT_EQ(events.back()["percentage"].get<double>(), 100.0);
  // The bytes past the announced size are reported on the clock, not once per read.
  EXPECT_LT(events.size(), 20u);
}
