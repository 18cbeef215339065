/*
 * Tests how photos are split into exposure brackets, what the scan_directory command answers for a
 * folder, and how a folder's stamp spares a caller the item list. Grouping rules are checked on
 * entries built in memory and handed straight to group_brackets. The fixture tests instead fill a
 * temporary folder with files, give them EXIF or modification times and then run the command. In
 * that setup times are set after the last write to a file, since a write moves them. The stamp
 * tests also call folder_stamp in this process and compare it with what the command reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

#include "media/bracket_scan.hpp"
#include "media/folder_stamp.hpp"
#include "media_fixtures.hpp"

using namespace lf::media;
using namespace lf::test;
using nlohmann::json;

namespace {

// Units differ between the fields: exposure is in seconds, capture in seconds since midnight and
// modified in milliseconds. A 0 for exposure or capture stands for missing EXIF, so photo(0, 0,
// 1'002'000) is a picture without EXIF modified at second 1002.
ImageEntry photo(double exposure, uint64_t capture, uint64_t modified_ms = 0) {
  ImageEntry e;
  e.exposure = exposure;
  e.capture = capture;
  e.modified = modified_ms;
  return e;
}

// Stack sizes in order.
std::vector<size_t> sizes(const std::vector<ImageEntry>& photos) {
  std::vector<size_t> out;
  for (const auto& s : group_brackets(photos)) out.push_back(s.size());
  return out;
}

const uint64_t T10 = 36000;  // 10:00:00

}  // namespace

// Rows sit on both sides of each limit, so a shifted bound fails one of them: 1.14 s after 1.0 s
// counts as the same exposure and splits, 1.15 s joins; after a 2 s exposure a gap of 13 s joins,
// 14 s splits. Captures are times of day, so 86398 followed by 1 is a gap of 86400 - 86398 + 1 = 3
// s. Modification times carry their date and are not wrapped.
TEST(BracketGrouping, GapAndRepeatRules) {
  struct Case {
    const char* what;
    std::vector<ImageEntry> photos;
    std::vector<size_t> stacks;
  } cases[] = {
      {"the example: two brackets of three, 20 s apart",
       {photo(1. / 250, T10), photo(1. / 60, T10 + 1), photo(1. / 15, T10 + 2), photo(1. / 250, T10 + 22),
        photo(1. / 60, T10 + 23), photo(1. / 15, T10 + 24)},
       {3, 3}},
      {"a repeated exposure opens a new bracket even 1 s later",
       {photo(1. / 250, T10), photo(1. / 60, T10 + 1), photo(1. / 15, T10 + 2), photo(1. / 250, T10 + 3)},
       {3, 1}},
      {"within 15% counts as repeated", {photo(1.0, T10), photo(1.14, T10 + 1)}, {1, 1}},
      {"15% or more apart does not", {photo(1.0, T10), photo(1.15, T10 + 1)}, {2}},
      {"29 s or more is never split by the repeat rule", {photo(29, T10), photo(29, T10 + 1)}, {2}},
      {"after a 2 s exposure an 8 s one joins within 13.5 s", {photo(2, T10), photo(8, T10 + 13)}, {2}},
      {"... and not after 14 s", {photo(2, T10), photo(8, T10 + 14)}, {1, 1}},
      {"capture passing midnight: 23:59:58 then 00:00:01 is 3 s",
       {photo(1. / 60, 86398), photo(1. / 15, 1)}, {2}},
      {"no EXIF: 2.0 s of modification time stay together",
       {photo(0, 0, 1'000'000), photo(0, 0, 1'002'000)}, {2}},
      {"no EXIF: 2.001 s apart split", {photo(0, 0, 1'000'000), photo(0, 0, 1'002'001)}, {1, 1}},
      {"no EXIF: 86,400 s apart by modification time are not wrapped",
       {photo(0, 0, 1'000'000), photo(0, 0, 1'000'000 + 86'400'000)}, {1, 1}},
      {"a capture at exactly midnight counts as none: modification times decide",
       {photo(1. / 60, 0, 5'000'000), photo(1. / 15, T10, 5'001'000)}, {2}},
      {"same time of day on different dates: gap 0", {photo(1. / 60, T10), photo(1. / 15, T10)}, {2}},
  };
  for (const auto& c : cases) EXPECT_EQ(sizes(c.photos), c.stacks) << c.what;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder.
class ScanDirectory : public ::testing::Test {
 protected:
  TempDir dir;
  // Copies of a real camera JPEG with the given exposure and capture time, all modified at
  // the same moment so that only EXIF decides.
  void photos(const std::vector<std::tuple<std::string, std::string, std::string>>& specs, int64_t mtime = 1'700'000'000) {
    std::vector<PhotoSpec> edits;
    for (const auto& [name, exposure, time] : specs) {
      copy_file(fixture("camera/Canon.jpg"), dir / name);
      // The date is the same for every photo, so specs differ in time of day only.
      edits.push_back({dir / name, exposure, "2024:05:01 " + time});
    }
    // Modification times are set in a separate loop after this call, because writing EXIF into a
    // file gives it a new one.
    set_exif(edits);
    for (const auto& [name, e, t] : specs) set_mtime(dir / name, mtime);
  }
};

// C to D is a gap of 20 s, and D also repeats A's 1/250 s. In each stack of three the primary is
// the middle exposure, 1/60 s, at index 3 / 2 = 1.
TEST_F(ScanDirectory, ThreeBracketExampleGivesTwoStacksWithTheMiddlePrimary) {
  photos({{"A.jpg", "1/250", "10:00:00"}, {"B.jpg", "1/60", "10:00:01"}, {"C.jpg", "1/15", "10:00:02"},
          {"D.jpg", "1/250", "10:00:22"}, {"E.jpg", "1/60", "10:00:23"}, {"F.jpg", "1/15", "10:00:24"}});
  // The raw output is needed here, because the key order is checked on the text itself.
  auto r = invoke({"scan_directory", json{{"folderPath", dir.path()}}.dump()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Exact key order of the record as the page reads it.
  const std::string line = r.lines().at(0);
  EXPECT_NE(line.find(R"({"id":")"), std::string::npos);
  const auto items = json::parse(line);
  ASSERT_EQ(items.size(), 2u);
  std::vector<std::string> keys;
  // A plain nlohmann::json object keeps its keys sorted by name, so `items` cannot show the order
  // in which they were written; ordered_json keeps it.
  const auto first = nlohmann::ordered_json::parse(line)[0];
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "primary_path", "all_exposures", "room_label", "timestamp", "created",
                                            "asset_type", "name", "primary_stamp"}));
  EXPECT_EQ(items[0]["all_exposures"], json({dir / "A.jpg", dir / "B.jpg", dir / "C.jpg"}));
  EXPECT_EQ(items[0]["primary_path"], dir / "B.jpg");
  EXPECT_EQ(items[1]["all_exposures"], json({dir / "D.jpg", dir / "E.jpg", dir / "F.jpg"}));
  EXPECT_EQ(items[1]["primary_path"], dir / "E.jpg");
  for (const auto& it : items) {
    EXPECT_EQ(it["room_label"], "Unsorted");
    EXPECT_EQ(it["asset_type"], "Bracket");
    // The timestamp is the file's modification time in seconds, not the EXIF capture time.
    EXPECT_EQ(it["timestamp"], 1'700'000'000);
    EXPECT_EQ(it["id"].get<std::string>().size(), 36u);
    // In the 8-4-4-4-12 text form of a UUID, index 14 (8 + 1 + 4 + 1) holds the version digit, so
    // this asks for a version 4 id.
    EXPECT_EQ(it["id"].get<std::string>()[14], '4');
  }
  EXPECT_EQ(items[0]["name"], "A.jpg");
  EXPECT_NE(items[0]["id"], items[1]["id"]);

  // Had D followed C by 1 s, the repeated 1/250 s would still open a new stack.
  TempDir again;
  copy_file(dir / "D.jpg", again / "D.jpg");
  for (const char* n : {"A.jpg", "B.jpg", "C.jpg"}) copy_file(dir / n, again / n);
  // Captures now run from 10:00:00 to 10:00:03 in steps of 1 s, so a second stack can come only
  // from the repeated exposure and not from a gap.
  set_exif({{again / "D.jpg", "", "2024:05:01 10:00:03"}});
  auto two = invoke_one("scan_directory", {{"folderPath", again.path()}});
  ASSERT_TRUE(two.ok) << two.error;
  ASSERT_EQ(two.value.size(), 2u);
}

// The stamp follows the shown exposure: another picture put in its place (written over it, or
// moved onto it with the old file's times) changes it, while the bracket's timestamp, which is
// its last exposure's time, stays. A scan of an unchanged folder answers the same stamps.
TEST_F(ScanDirectory, PrimaryStampFollowsTheShownExposure) {
  photos({{"A.jpg", "1/250", "10:00:00"}, {"B.jpg", "1/60", "10:00:01"}, {"C.jpg", "1/15", "10:00:02"}});
  // Rescans and returns the stamp, after checking that the folder still gives one stack with B as
  // primary and the same timestamp. A changed stamp can then only mean that B itself changed, not
  // that another photo was chosen. The timestamp holds because it comes from C, which this test
  // leaves alone after setup.
  auto stamps = [&] {
    auto r = invoke_one("scan_directory", {{"folderPath", dir.path()}});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value.size(), 1u) << r.value.dump();
    EXPECT_EQ(r.value[0]["primary_path"], dir / "B.jpg");
    EXPECT_EQ(r.value[0]["timestamp"], 1'700'000'000);
    return r.value[0]["primary_stamp"].get<std::string>();
  };
  const std::string first = stamps();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(stamps(), first);

  // Written over in place: same inode, a new modification time.
  TempDir other;
  copy_file(fixture("camera/Nikon.jpg"), other / "new.jpg");
  // The replacement gets B's exposure and capture time, so it stays the middle of the bracket and
  // remains the primary.
  set_exif({{other / "new.jpg", "1/60", "2024:05:01 10:00:01"}});
  write_file(dir / "B.jpg", read_file(other / "new.jpg"));
  const std::string written = stamps();
  EXPECT_NE(written, first);

  // Moved onto it, keeping the time it had: another inode.
  struct stat before{};
  ASSERT_EQ(::stat((dir / "B.jpg").c_str(), &before), 0);
  // The nanoseconds are copied as well; with seconds alone the modification time could differ and
  // explain the new stamp by itself.
  set_mtime(other / "new.jpg", before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
  // rename works only within one file system, so both temporary folders have to be on the same
  // one.
  ASSERT_EQ(::rename((other / "new.jpg").c_str(), (dir / "B.jpg").c_str()), 0);
  const std::string moved = stamps();
  EXPECT_NE(moved, written);
  EXPECT_NE(moved, first);

  // Written over in place with its modification time set back, as `cp -p` and sync tools do: the
  // same inode and time, the same size or another; the change time, which no call sets, moves.
  std::string seen = moved;
  // Two rewrites keep the size, one adds a byte and one drops a byte. Each is compared with the
  // stamp of the round before, so the second 0 shows that a rewrite is noticed again and not just
  // the first time.
  for (const long grow : {0L, 0L, 1L, -1L}) {
    struct stat was{};
    ASSERT_EQ(::stat((dir / "B.jpg").c_str(), &was), 0);
    // the change time ticks with the kernel's coarse clock: a write in the tick of the last keeps it
    struct timespec tick{};
    do ::clock_gettime(CLOCK_REALTIME_COARSE, &tick);
    while (tick.tv_sec == was.st_ctim.tv_sec && tick.tv_nsec == was.st_ctim.tv_nsec);
    std::string bytes = read_file(dir / "B.jpg");
    bytes.resize(static_cast<size_t>(static_cast<long>(bytes.size()) + grow), '\0');
    // XOR with a nonzero value always alters the byte, so the content differs even when the size
    // does not. The edit must leave the EXIF readable, since stamps() still expects B to be the
    // primary.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    write_file(dir / "B.jpg", bytes);
    set_mtime(dir / "B.jpg", was.st_mtim.tv_sec, was.st_mtim.tv_nsec);
    struct stat now{};
    ASSERT_EQ(::stat((dir / "B.jpg").c_str(), &now), 0);
    // These two checks guard the setup: if the inode or the time had moved, a new stamp would
    // prove nothing about the change time.
    ASSERT_EQ(now.st_ino, was.st_ino);
    ASSERT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    const std::string rewritten = stamps();
    EXPECT_NE(rewritten, seen) << "grown by " << grow;
    seen = rewritten;
  }
}

// Of all entries made here six are listed: the real folder, the link to it, the video, two
// annotated pictures as singles and one stack of two. Extensions match in either case. Dot files,
// other file kinds and the link with no target are left out, even where the name ends in .jpg.
TEST_F(ScanDirectory, KindsHiddenEntriesAndOrderOfEqualTimestamps) {
  photos({{"IMG_0001.JPG", "1/60", "10:00:00"}, {"IMG_0002.Jpeg", "1/15", "10:00:01"}});
  copy_file(fixture("camera/Canon.jpg"), dir / "Kitchen_annotated.jpg");
  copy_file(fixture("camera/Canon.jpg"), dir / "x_ANNOTATED.JPG");
  copy_file(fixture("camera/small_video.mp4"), dir / "clip.MOV");
  for (const char* n : {".DS_Store", "._IMG_0001.JPG", "notes.xmp", "pic.png", "pic.heic", "README"})
    write_file(dir / n, "x");
  ::mkdir((dir / "sub").c_str(), 0755);
  ::mkdir((dir / ".hidden").c_str(), 0755);
  // The target is relative to the link's own folder, so this one resolves to `sub` and is listed
  // as a folder.
  ASSERT_EQ(::symlink("sub", (dir / "linked").c_str()), 0);
  ASSERT_EQ(::symlink("gone.jpg", (dir / "broken.jpg").c_str()), 0);
  // The photos already carry this time. With all timestamps equal, the order checked below has to
  // come from the rule for ties.
  for (const char* n : {"Kitchen_annotated.jpg", "x_ANNOTATED.JPG", "clip.MOV", "sub", "linked"})
    set_mtime(dir / n, 1'700'000'000);

  auto r = invoke_one("scan_directory", {{"folderPath", dir.path() + "/"}});  // a trailing separator is not doubled
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> types, names;
  for (const auto& it : r.value) {
    types.push_back(it["asset_type"]);
    names.push_back(it["name"]);
    EXPECT_EQ(it["timestamp"], 1'700'000'000) << it["name"];
    // For items with one exposure this would also catch a doubled separator, because dir / name
    // holds a single one.
    if (it["all_exposures"].size() == 1) EXPECT_EQ(it["primary_path"], dir / it["name"].get<std::string>());
  }
  // Folders and videos first (listing order), then the annotated singles, then the stack.
  ASSERT_EQ(types.size(), 6u) << r.value.dump();
  // The order in which a directory is listed is not fixed, so the first three are counted by type
  // instead of compared one by one.
  EXPECT_EQ(std::count(types.begin(), types.begin() + 3, "Folder"), 2);
  EXPECT_EQ(std::count(types.begin(), types.begin() + 3, "Video"), 1);
  EXPECT_EQ(types[3], "Bracket");
  EXPECT_EQ(types[4], "Bracket");
  // A stack is named after its first exposure, while its primary is the one at index 2 / 2 = 1, so
  // the two differ here.
  EXPECT_EQ(names[5], "IMG_0001.JPG");
  EXPECT_EQ(r.value[5]["all_exposures"].size(), 2u);
  EXPECT_EQ(r.value[5]["primary_path"], dir / "IMG_0002.Jpeg");  // of two, the longer
}

TEST_F(ScanDirectory, PhotosWithoutExifGroupByModificationTime) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) make_plain_jpeg(dir / n);
  // The last argument is in nanoseconds: 1'000'000 is 1 ms, which puts c 2.001 s after b, and d
  // follows c by 0.899 s.
  set_mtime(dir / "a.jpg", 1'000, 0);
  set_mtime(dir / "b.jpg", 1'002, 0);            // 2.0 s: joins
  set_mtime(dir / "c.jpg", 1'004, 1'000'000);    // 2.001 s: splits
  set_mtime(dir / "d.jpg", 1'004, 900'000'000);  // joins c
  auto r = invoke_one("scan_directory", {{"folderPath", dir.path()}});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(names_of(r.value[0]["all_exposures"]), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(r.value[0]["primary_path"], dir / "b.jpg");  // all exposures 0: index n/2 by name
  // The stack takes the time of its last exposure, b.
  EXPECT_EQ(r.value[0]["timestamp"], 1'002);
  EXPECT_EQ(names_of(r.value[1]["all_exposures"]), (std::vector<std::string>{"c.jpg", "d.jpg"}));
}

TEST_F(ScanDirectory, RawKindsAreStackedFromTheirOwnExif) {
  // One bracket across RAW containers: CR2, CR3, NEF, DNG copies with a shared capture time.
  const std::vector<std::pair<std::string, std::string>> raws = {
      {"CanonRaw.cr2", "r1.cr2"}, {"Nikon.nef", "r2.nef"}, {"DNG.dng", "r3.dng"}};
  std::vector<PhotoSpec> edits;
  const char* exposures[] = {"1/250", "1/60", "1/15"};
  for (size_t i = 0; i < raws.size(); ++i) {
    copy_file(fixture("camera/" + raws[i].first), dir / raws[i].second);
    // A single digit is appended, so this gives 10:00:00 to 10:00:02 and holds for at most ten
    // files.
    edits.push_back({dir / raws[i].second, exposures[i], "2024:05:01 10:00:0" + std::to_string(i)});
  }
  set_exif(edits);
  copy_file(fixture("camera/CanonRaw.cr3"), dir / "r4.cr3");  // 12:08:56, far from the others
  auto r = invoke_one("scan_directory", {{"folderPath", dir.path()}});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.value.size(), 2u) << r.value.dump();
  // Modification times are not set in this test, so either stack may come first; the bracket is
  // found by its size.
  size_t three = r.value[0]["all_exposures"].size() == 3 ? 0 : 1;
  EXPECT_EQ(r.value[three]["primary_path"], dir / "r2.nef");
}

// A path that is missing, names a file or is empty gives the same error. A real folder with
// nothing to list is a success with an empty array.
TEST(ScanDirectoryErrors, MissingFolderFileAndEmpty) {
  TempDir dir, other;
  write_file(other / "file.jpg", "x");
  for (const std::string p : {dir / "missing", other / "file.jpg", std::string()}) {
    auto r = invoke_one("scan_directory", {{"folderPath", p}});
    EXPECT_EQ(r.error, "Path is not a valid directory") << p;
  }
  for (const char* n : {".DS_Store", "a.png", "b.heic", "c.xmp"}) write_file(dir / n, "x");
  auto empty = invoke_one("scan_directory", {{"folderPath", dir.path()}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, json::array());
}

namespace {

// The stamp once the folder has been left alone long enough for it to repeat (a folder
// touched within the last second or two gets a new stamp at every look).
std::vector<uint64_t> settled_stamps(const std::vector<std::string>& folders) {
  // 0 is also what folder_stamp gives for a missing folder and never counts as settled. Starting
  // from it forces at least two rounds: the first can only record, the second can compare.
  std::vector<uint64_t> out(folders.size(), 0);
  // With 200 ms between rounds this gives up after about 20 s.
  for (int tries = 0; tries < 100; ++tries) {
    bool all = true;
    for (size_t i = 0; i < folders.size(); ++i) {
      const uint64_t a = folder_stamp(folders[i]);
      // The loop goes on after a mismatch so that every folder's stamp is refreshed; all must
      // repeat in the same round.
      if (a == 0 || a != out[i]) all = false;
      out[i] = a;
    }
    if (all) return out;
    ::usleep(200'000);
  }
  // The ASSERT macros need a function returning void, so the failure is recorded here and the last
  // stamps are still returned.
  ADD_FAILURE() << "a folder's stamp never settled";
  return out;
}

}  // namespace

// Each case gets a folder of its own, so all of them can settle together and the wait is shared.
// The row with no change shows that a stamp does not move by itself, without which the other rows
// would mean little.
TEST(FolderStamp, EveryChangeTheScanCouldSeeGivesANewStampAndNothingElseDoes) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& outside)> change;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"nothing done", [](const std::string&, const std::string&) {}, false},
      {"a photo added", [](const std::string& d, const std::string&) { copy_file(fixture("camera/Canon.jpg"), d + "/C.jpg"); }, true},
      {"a photo removed", [](const std::string& d, const std::string&) { ::unlink((d + "/A.jpg").c_str()); }, true},
      {"a photo renamed", [](const std::string& d, const std::string&) { ::rename((d + "/A.jpg").c_str(), (d + "/Z.jpg").c_str()); }, true},
      {"a photo rewritten, same size and times",
       [](const std::string& d, const std::string&) {
         // Name, size and modification time end up as they were, so a stamp built from those alone
         // would miss this rewrite.
         write_file(d + "/B.jpg", std::string(5000, 'y'));
         set_mtime(d + "/B.jpg", 1'700'000'000);
       },
       true},
      {"a photo's modification time", [](const std::string& d, const std::string&) { set_mtime(d + "/A.jpg", 1'700'000'100); }, true},
      {"a file added inside a sub-folder", [](const std::string& d, const std::string&) { write_file(d + "/sub/new.jpg", "x"); }, true},
      {"the link's target rewritten, same size and times",
       [](const std::string&, const std::string& o) {
         // The target lies outside the scanned folder and the link itself is untouched, so the
         // stamp has to follow links.
         write_file(o + "/target.jpg", std::string(5000, 'z'));
         set_mtime(o + "/target.jpg", 1'700'000'000);
       },
       true},
  };
  std::vector<std::unique_ptr<TempDir>> dirs, outside;
  std::vector<std::string> paths;
  for (size_t i = 0; i < cases.size(); ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    outside.push_back(std::make_unique<TempDir>());
    const std::string d = dirs.back()->path(), o = outside.back()->path();
    write_file(d + "/A.jpg", std::string(5000, 'a'));
    write_file(d + "/B.jpg", std::string(5000, 'x'));
    ::mkdir((d + "/sub").c_str(), 0755);
    write_file(o + "/target.jpg", std::string(5000, 't'));
    ASSERT_EQ(::symlink((o + "/target.jpg").c_str(), (d + "/linked.jpg").c_str()), 0);
    for (const char* n : {"/A.jpg", "/B.jpg", "/linked.jpg"}) set_mtime(d + n, 1'700'000'000);
    set_mtime(o + "/target.jpg", 1'700'000'000);
    paths.push_back(d);
  }
  const auto before = settled_stamps(paths);
  for (size_t i = 0; i < cases.size(); ++i) cases[i].change(paths[i], outside[i]->path());
  const auto after = settled_stamps(paths);
  // One comparison covers both directions: a missed change fails, and so does a stamp that moved
  // without one.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(before[i] != after[i], cases[i].changes) << cases[i].what;
  EXPECT_EQ(folder_stamp(paths[0] + "/missing"), 0u);
}

// With ifChangedSince the answer is an object holding the stamp and either `unchanged` or `items`;
// without it the answer is the bare array the other tests read.
TEST_F(ScanDirectory, AStampStillCurrentAnswersUnchangedWithoutTheItems) {
  photos({{"A.jpg", "1/250", "10:00:00"}, {"B.jpg", "1/60", "10:00:01"}});
  const uint64_t stamp = settled_stamps({dir.path()}).at(0);
  auto same = invoke_one("scan_directory", {{"folderPath", dir.path()}, {"ifChangedSince", stamp}});
  ASSERT_TRUE(same.ok) << same.error;
  EXPECT_EQ(same.value, json({{"stamp", stamp}, {"unchanged", true}}));
  // Any other stamp gets the items, with the stamp taken before the scan.
  auto full = invoke_one("scan_directory", {{"folderPath", dir.path()}, {"ifChangedSince", 0}});
  ASSERT_TRUE(full.ok) << full.error;
  EXPECT_EQ(full.value["stamp"], stamp);
  ASSERT_EQ(full.value["items"].size(), 1u);
  EXPECT_EQ(full.value["items"][0]["all_exposures"].size(), 2u);
  // Even a stamp that is current elsewhere does not hide the error for a missing folder.
  auto gone = invoke_one("scan_directory", {{"folderPath", dir / "missing"}, {"ifChangedSince", stamp}});
  EXPECT_EQ(gone.error, "Path is not a valid directory");
}

// The stamp is the folder's contents only: files just written, dated ahead of the clock (a
// camera set wrong) or long ago keep theirs call after call, in one process (the folder
// watched) as in new ones; a file growing between two looks gives a new stamp at each.
TEST_F(ScanDirectory, AStampFollowsTheFolderNotTheClock) {
  photos({{"A.jpg", "1/250", "10:00:00"}, {"B.jpg", "1/60", "10:00:01"}});
  // The 1 stands for an outdated stamp; the answer carries the current one in either case.
  const std::string args = json{{"folderPath", dir.path()}, {"ifChangedSince", 1}}.dump();
  auto stamps = [&] {
    std::vector<uint64_t> out;
    // Seven stamps are gathered: three from commands run in a single call, three from folder_stamp
    // in this process and one from a separate call.
    auto r = invoke({"scan_directory", args, "scan_directory", args, "scan_directory", args});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Event lines can appear among the answers and are skipped by their prefix.
    for (const auto& line : r.lines())
      if (line.rfind("EVENT ", 0) != 0) out.push_back(json::parse(line).at("stamp").get<uint64_t>());
    for (int i = 0; i < 3; ++i) out.push_back(folder_stamp(dir.path()));
    out.push_back(invoke_one("scan_directory", json::parse(args)).value.at("stamp").get<uint64_t>());
    return out;
  };
  const int64_t now = ::time(nullptr);
  const struct {
    const char* what;
    int64_t mtime;
  } cases[] = {{"just written", 0}, {"dated two hours ahead", now + 7200}, {"dated three days back", now - 3 * 86400}};
  std::vector<uint64_t> seen;
  for (const auto& c : cases) {
    // A 0 leaves A.jpg as photos() made it, with an old modification time but only just written.
    if (c.mtime) set_mtime(dir / "A.jpg", c.mtime);
    const auto s = stamps();
    ASSERT_EQ(s.size(), 7u) << c.what;
    EXPECT_EQ(s, std::vector<uint64_t>(7, s[0])) << c.what;
    // Kept for the loop at the end, where a growing file must give a stamp that matches none of
    // these.
    seen.push_back(s[0]);
    auto same = invoke_one("scan_directory", {{"folderPath", dir.path()}, {"ifChangedSince", s[0]}});
    EXPECT_EQ(same.value, json({{"stamp", s[0]}, {"unchanged", true}})) << c.what;
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);

  // A file being copied in: each look between two writes sees it grow.
  const int fd = ::open((dir / "C.jpg").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  const std::string chunk(4096, 'c');
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    // No settling here: both looks fall between the same two writes, so they must agree although
    // the file changed a moment ago.
    const uint64_t watched = folder_stamp(dir.path());
    const uint64_t fresh = invoke_one("scan_directory", json::parse(args)).value.at("stamp").get<uint64_t>();
    EXPECT_EQ(watched, fresh) << i;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), watched), 0) << i;
    seen.push_back(watched);
  }
  ::close(fd);
}
