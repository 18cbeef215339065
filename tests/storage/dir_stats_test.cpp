#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/statvfs.h>

#include "storage/dir_stats.hpp"
#include "storage/trash_record.hpp"
#include "storage_fixtures.hpp"

using namespace lf::storage;
using lf::test::ShmDir;
using lf::test::TempDir;
namespace fs = std::filesystem;

namespace {

// What `find` counts: every entry below the folder that is not a folder, at its own size.
std::pair<uint64_t, uint64_t> find_totals(const std::string& dir) {
  auto r = lf::test::run_program({"find", dir, "!", "-type", "d", "!", "-name", kRecordName, "!", "-name",
                                  kRecordTmpName, "-printf", "%s\\n"});
  EXPECT_EQ(r.status, 0);
  uint64_t bytes = 0, count = 0;
  for (const auto& line : r.lines()) {
    bytes += std::stoull(line);
    ++count;
  }
  return {bytes, count};
}

}  // namespace

TEST(DirStats, TotalsMatchFindAndNeverFollowLinks) {
  TempDir d, outside;
  lf::test::write_file(outside / "huge.bin", std::string(300000, 'h'));
  lf::test::write_file(outside / "dir/inner.bin", std::string(5000, 'i'));
  lf::test::write_file(d / "a.jpg", std::string(12345, 'a'));
  lf::test::write_file(d / ".hidden", "hid");
  lf::test::write_file(d / "7-14-25/Main/IMG_1.ARW", std::string(777, 'r'));
  lf::test::write_file(d / "7-14-25/Videos/clip.mp4", "");
  fs::create_directories(d / "7-14-25/Empty");
  fs::create_symlink(outside / "huge.bin", d / "link-to-huge");
  fs::create_symlink(outside / "dir", d / "7-14-25/link-to-dir");
  ::mkfifo((d / "pipe").c_str(), 0600);
  lf::test::write_file(d / kRecordName, R"({"entries":{}})");
  lf::test::write_file(d / (std::string("7-14-25/") + kRecordTmpName), "partial");

  const auto s = directory_stats(d.path());
  const auto [bytes, count] = find_totals(d.path());
  EXPECT_TRUE(s.exists);
  EXPECT_EQ(s.size_bytes, bytes);
  EXPECT_EQ(s.file_count, count);
  EXPECT_EQ(count, 7u);
  EXPECT_LT(s.size_bytes, 300000u);

  // The given path itself may be a link to a folder.
  fs::create_symlink(d.path(), outside / "to-d");
  EXPECT_EQ(measure_tree(outside / "to-d").count, count);
}

TEST(DirStats, RecordFilesAndFoldersAloneCountNothing) {
  TempDir d;
  lf::test::write_file(d / kRecordName, R"({"entries":{"a":1}})");
  fs::create_directories(d / "sub");
  const auto s = directory_stats(d.path());
  EXPECT_EQ(s.size_bytes, 0u);
  EXPECT_EQ(s.file_count, 0u);
}

TEST(DirStats, MissingFoldersAndFilesAnswerTheirParentsVolume) {
  TempDir d;
  lf::test::write_file(d / "file.txt", "x");
  struct statvfs v;
  ASSERT_EQ(::statvfs(d.path().c_str(), &v), 0);
  const std::string dev = std::to_string(lf::test::device_of(d.path()));

  for (const std::string& p : {d / "missing", d / "file.txt"}) {
    const auto s = directory_stats(p);
    EXPECT_FALSE(s.exists) << p;
    EXPECT_EQ(s.size_bytes, 0u);
    EXPECT_EQ(s.file_count, 0u);
    EXPECT_EQ(s.disk_total_bytes, static_cast<uint64_t>(v.f_frsize) * v.f_blocks);
    EXPECT_GT(s.disk_total_bytes, 0u);
    EXPECT_EQ(s.volume_id, dev);
  }
  for (const std::string& p : {d / "missing/deeper", std::string(""), std::string("rel-lf-missing")}) {
    const auto s = directory_stats(p);
    EXPECT_FALSE(s.exists) << p;
    EXPECT_EQ(s.disk_total_bytes, 0u) << p;
    EXPECT_EQ(s.disk_free_bytes, 0u) << p;
    EXPECT_EQ(s.volume_id, "") << p;
  }
  const lf::Json j = to_json(directory_stats(d / "missing"));
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "exists", "sizeBytes", "fileCount", "diskTotalBytes",
                                            "diskFreeBytes", "volumeId"}));
  EXPECT_TRUE(to_json(directory_stats(""))["volumeId"].is_string());
  const auto nul = directory_stats(d.path() + std::string("\0/x", 3));
  EXPECT_FALSE(nul.exists);
}

TEST(DirStats, VolumesAreToldApart) {
  TempDir a, b;
  ShmDir shm;
  if (!shm.usable()) GTEST_SKIP() << "/dev/shm is not a second volume here";
  const auto sa = directory_stats(a.path()), sb = directory_stats(b.path()), ss = directory_stats(shm.path());
  EXPECT_FALSE(sa.volume_id.empty());
  EXPECT_EQ(sa.volume_id, sb.volume_id);
  EXPECT_NE(sa.volume_id, ss.volume_id);
  EXPECT_EQ(ss.volume_id, std::to_string(lf::test::device_of("/dev/shm")));
}
