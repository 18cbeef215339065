#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <random>

#include "common/json_util.hpp"
#include "media/import.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;
using lf::Json;

namespace {

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string args(const std::vector<std::string>& sources, const std::string& dest) {
  return Json({{"sources", sources}, {"destination", dest}}).dump();
}

struct Outcome {
  std::vector<Json> events;
  std::string answer;
};

Outcome parse(const RunResult& r) {
  Outcome o;
  for (const auto& line : r.lines()) {
    const std::string prefix = "EVENT import_progress ";
    if (line.rfind(prefix, 0) == 0) o.events.push_back(Json::parse(line.substr(prefix.size())));
    else o.answer = line;
  }
  return o;
}

std::vector<std::string> files_under(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `body` in a child with a private mount table, where it may mount what it needs, and
// hands back what it answered; "SKIP" when the machine gives no private mount namespace.
std::string in_private_mounts(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    std::string out = "SKIP";
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) out = body();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got;
}

}  // namespace

TEST(Import, TwentyMebibytesGiveThreeEventsThenNull) {
  TempDir t;
  const std::string data = random_bytes(20971520, 1);
  write_file(t / "card/clip.mp4", data);
  auto o = parse(invoke({"copy_media", args({t / "card/clip.mp4"}, t / "media/new/shoot")}));
  EXPECT_EQ(o.answer, "null");
  ASSERT_EQ(o.events.size(), 3u);
  const uint64_t want[] = {8388608, 16777216, 20971520};
  for (size_t i = 0; i < 3; ++i) {
    const Json& e = o.events[i];
    EXPECT_EQ(std::vector<std::string>({"current_file", "bytes_copied", "total_bytes", "bytes_per_second"}),
              [&] {
                std::vector<std::string> keys;
                for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
                return keys;
              }());
    EXPECT_EQ(e["current_file"], "clip.mp4");
    EXPECT_EQ(e["bytes_copied"], want[i]);
    EXPECT_EQ(e["total_bytes"], 20971520u);
    EXPECT_TRUE(e["bytes_per_second"].is_number_float());
  }
  EXPECT_EQ(run_program({"cmp", t / "card/clip.mp4", t / "media/new/shoot/clip.mp4"}).status, 0);
}

TEST(Import, FolderContentsMergeIntoDestinationWithHiddenFilesCounted) {
  TempDir t;
  write_file(t / "CARD/DCIM/100CANON/IMG_0001.CR3", "raw-bytes");
  write_file(t / "CARD/DCIM/100CANON/._IMG_0001.CR3", "fork");
  write_file(t / "CARD/clip.mp4", "video");
  write_file(t / "dest/already.txt", "keep");
  auto o = parse(invoke({"copy_media", args({t / "CARD/DCIM", t / "CARD/clip.mp4"}, t / "dest")}));
  EXPECT_EQ(o.answer, "null");
  EXPECT_EQ(files_under(t / "dest"),
            (std::vector<std::string>{"100CANON/._IMG_0001.CR3", "100CANON/IMG_0001.CR3", "already.txt", "clip.mp4"}));
  ASSERT_FALSE(o.events.empty());
  EXPECT_EQ(o.events.back()["total_bytes"], 9u + 4u + 5u);
  EXPECT_EQ(o.events.back()["bytes_copied"], 18u);

  // No sources: the destination is still made, and no event is sent.
  auto empty = parse(invoke({"copy_media", args({}, t / "fresh/dest")}));
  EXPECT_EQ(empty.answer, "null");
  EXPECT_TRUE(empty.events.empty());
  EXPECT_TRUE(fs::is_directory(t / "fresh/dest"));
}

TEST(Import, SecondCardKeepsBothAndRepeatsAreSkipped) {
  TempDir t;
  write_file(t / "card1/DCIM/IMG_0001.CR3", "first card");
  write_file(t / "card2/DCIM/IMG_0001.CR3", "second card, other bytes");
  const std::string dest = t / "shoot";
  for (const auto* card : {"card1", "card2", "card1", "card2"}) {
    auto o = parse(invoke({"copy_media", args({t / (std::string(card) + "/DCIM")}, dest)}));
    EXPECT_EQ(o.answer, "null") << card;
  }
  EXPECT_EQ(files_under(dest), (std::vector<std::string>{"IMG_0001.CR3", "IMG_0001_1.CR3"}));
  EXPECT_EQ(read_file(dest + "/IMG_0001.CR3"), "first card");
  EXPECT_EQ(read_file(dest + "/IMG_0001_1.CR3"), "second card, other bytes");

  // A link planted at the target name is never written through.
  write_file(t / "card3/note.txt", "card three");
  fs::create_directories(t / "shoot2");
  fs::create_symlink(t / "outside.txt", t / "shoot2/note.txt");
  auto o = parse(invoke({"copy_media", args({t / "card3/note.txt"}, t / "shoot2")}));
  EXPECT_EQ(o.answer, "null");
  EXPECT_FALSE(exists(t / "outside.txt"));
  EXPECT_EQ(read_file(t / "shoot2/note_1.txt"), "card three");
}

TEST(Import, DestinationInsideASourceIsRefused) {
  TempDir t;
  write_file(t / "card/a.jpg", "a");
  for (const std::string& dest : {t / "card", t / "card/sub/deeper", t / "card/./"}) {
    auto o = parse(invoke({"copy_media", args({t / "card"}, dest)}));
    EXPECT_EQ(o.answer, "ERR Cannot import into " + dest + ": it lies inside the source folder " + t / "card") << dest;
  }
  EXPECT_FALSE(exists(t / "card/sub"));
  EXPECT_EQ(files_under(t / "card"), std::vector<std::string>{"a.jpg"});
}

TEST(Import, ErrorsAndLinks) {
  TempDir t;
  write_file(t / "one.jpg", "1");
  // A missing source fails at its turn; the ones before it stay copied, and the answer says so.
  auto o = parse(invoke({"copy_media", args({t / "one.jpg", t / "missing.jpg", t / "one.jpg"}, t / "d1")}));
  EXPECT_EQ(o.answer, "ERR Files being imported are no longer on the card: 1 of 2 files copied, the rest not copied");
  EXPECT_EQ(files_under(t / "d1"), std::vector<std::string>{"one.jpg"});

  // A link cycle inside a card ends the walks: the size walk visits each folder once, the copy
  // never walks into a link (a link to a folder fails like reading a folder).
  write_file(t / "card/DCIM/a.jpg", "a");
  fs::create_directory_symlink(t / "card", t / "card/DCIM/loop");
  auto cyc = parse(invoke({"copy_media", args({t / "card"}, t / "d2")}));
  EXPECT_EQ(cyc.answer.rfind("ERR Is a directory (os error 21): ", 0), 0u) << cyc.answer;
  EXPECT_NE(cyc.answer.find(" of 1 files copied, the rest not copied"), std::string::npos) << cyc.answer;
  EXPECT_FALSE(exists(t / "d2/DCIM/loop"));
}

TEST(Import, CancelAfterTheFirstChunkRemovesThePartialFile) {
  TempDir t;
  write_file(t / "card/a.mp4", random_bytes(3 << 20, 2));
  write_file(t / "card/b.mp4", random_bytes(20 << 20, 3));
  write_file(t / "card/c.mp4", random_bytes(1 << 20, 4));
  std::vector<Json> events;
  auto status = lf::media::copy_media({t / "card/a.mp4", t / "card/b.mp4", t / "card/c.mp4"}, t / "dest",
                                      [&](const Json& p) {
                                        events.push_back(p);
                                        if (p["current_file"] == "b.mp4") lf::media::CANCEL_IMPORT = true;
                                      });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "CANCELLED");
  ASSERT_EQ(events.size(), 2u);  // a.mp4's only chunk, then b.mp4's first; none after
  EXPECT_EQ(events[1]["bytes_copied"], (3u << 20) + (8u << 20));
  EXPECT_EQ(files_under(t / "dest"), std::vector<std::string>{"a.mp4"});

  // A cancel before the next import starts is forgotten.
  lf::media::CANCEL_IMPORT = true;
  EXPECT_TRUE(lf::media::copy_media({t / "card/c.mp4"}, t / "dest2", nullptr));
  EXPECT_EQ(read_file(t / "dest2/c.mp4"), read_file(t / "card/c.mp4"));
}

TEST(Import, CancelCommandStopsARunningImport) {
  TempDir t;
  // A sparse source that takes long to copy; the cancel follows a preview that takes a moment,
  // so the import is surely running when it arrives.
  fs::create_directories(t / "card");
  ASSERT_EQ(run_program({"truncate", "-s", "6G", t / "card/huge.mov"}).status, 0);
  // A cancel that lands before the import has started is forgotten, so a few follow.
  const std::string delay = R"({"path":")" + fixture("camera/sony-alpha-6000.jpg") + R"(","highRes":true})";
  std::vector<std::string> calls{"&copy_media", args({t / "card/huge.mov"}, t / "dest")};
  for (int i = 0; i < 3; ++i)
    calls.insert(calls.end(), {"get_image_preview", delay, "cancel_import", "{}"});
  auto r = invoke(calls);
  const auto lines = r.lines();
  auto cancelled = std::find(lines.begin(), lines.end(), "ERR CANCELLED");
  ASSERT_NE(cancelled, lines.end()) << r.out.substr(0, 2000);
  size_t before = 0, after = 0;
  for (auto it = lines.begin(); it != lines.end(); ++it)
    if (it->rfind("EVENT import_progress", 0) == 0) (it < cancelled ? before : after)++;
  EXPECT_GE(before, 1u);
  EXPECT_EQ(after, 0u);
  EXPECT_TRUE(files_under(t / "dest").empty());
}

// A destination that fills up, or goes away, mid-import: the answer says what happened in the
// photographer's words and how many files landed, as for a pulled card.
TEST(Import, AStopSaysWhatHappenedAndHowManyFilesLanded) {
  TempDir t;
  fs::create_directories(t / "small");
  const std::string three = random_bytes(3 << 20, 7);
  for (const char* n : {"A.CR3", "B.CR3", "C.CR3"}) write_file(t / (std::string("card/") + n), three);
  const std::vector<std::string> card = {t / "card/A.CR3", t / "card/B.CR3", t / "card/C.CR3"};
  const std::string got = in_private_mounts([&]() -> std::string {
    if (::mount("small", (t / "small").c_str(), "tmpfs", 0, "size=5m") != 0) return "SKIP";
    auto s = lf::media::copy_media(card, t / "small/dest", nullptr);
    return s ? "OK" : s.error();
  });
  if (got == "SKIP") GTEST_SKIP() << "needs a private mount namespace";
  EXPECT_EQ(got, "The disk being imported to is full (" + t / "small/dest" + "): 1 of 3 files copied, the rest not copied");

  // the destination folder removed after the first file
  bool removed = false;
  auto s = lf::media::copy_media(card, t / "dest", [&](const Json&) {
    if (!removed) removed = fs::remove_all(t / "dest") > 0;
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("The folder being imported to is gone (" + t / "dest" + "): ", 0), 0u) << s.error();
  EXPECT_NE(s.error().find(" of 3 files copied, the rest not copied"), std::string::npos) << s.error();
}

// A card detached mid-copy (as when it is pulled): the file in flight and the ones before it
// land whole, the answer says how many of how many, and nothing of the rest shows.
TEST(Import, APulledCardSaysHowManyFilesLanded) {
  TempDir t;
  fs::create_directories(t / "card");
  const std::string one = random_bytes(9 << 20, 5), two = random_bytes(1 << 20, 6);
  // A private mount table, so the card is this process's alone.
  const std::string got = in_private_mounts([&]() -> std::string {
    if (::mount("card", (t / "card").c_str(), "tmpfs", 0, "size=64m") != 0) return "SKIP";
    write_file(t / "card/A.CR3", one);
    write_file(t / "card/B.CR3", two);
    write_file(t / "card/C.CR3", two);
    bool pulled = false;
    auto s = lf::media::copy_media({t / "card/A.CR3", t / "card/B.CR3", t / "card/C.CR3"}, t / "dest",
                                   [&](const Json&) {
                                     if (!pulled) pulled = ::umount2((t / "card").c_str(), MNT_DETACH) == 0;
                                   });
    return s ? "OK" : std::to_string(static_cast<int>(s.kind())) + " " + s.error();
  });
  if (got == "SKIP") GTEST_SKIP() << "needs a private mount namespace";
  EXPECT_EQ(got, std::to_string(static_cast<int>(lf::ErrKind::not_found)) +
                     " The card was removed: 1 of 3 files copied, the rest not copied");
  EXPECT_EQ(files_under(t / "dest"), std::vector<std::string>{"A.CR3"});
  EXPECT_EQ(read_file(t / "dest/A.CR3"), one);
}

// More small files than the copier may hand to the landing thread at once: each lands whole, and
// when the disk fills up the count said is exactly what shows under final names.
TEST(Import, ManySmallFilesLandWholeAndAFullDiskCountsWhatLanded) {
  TempDir t;
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i)
    write_file(t / ("card/DCIM/" + std::to_string(100 + i % 3) + "CANON/IMG_" + std::to_string(1000 + i) + ".JPG"),
               random_bytes(16 << 10, static_cast<unsigned>(100 + i)));
  // Every regular file below `dest` holds the bytes of its card file; answers how many there are.
  auto landed_whole = [&](const std::string& dest, int& wrong) {
    int count = 0;
    wrong = 0;
    for (const auto& name : files_under(dest)) {
      ++count;
      if (!exists(t / ("card/DCIM/" + name)) || read_file(dest + "/" + name) != read_file(t / ("card/DCIM/" + name)))
        ++wrong;
    }
    return count;
  };

  ASSERT_TRUE(lf::media::copy_media({t / "card/DCIM"}, t / "roomy", nullptr));
  int wrong = 0;
  EXPECT_EQ(landed_whole(t / "roomy", wrong), kFiles);
  EXPECT_EQ(wrong, 0);

  fs::create_directories(t / "small");
  const std::string got = in_private_mounts([&]() -> std::string {
    if (::mount("small", (t / "small").c_str(), "tmpfs", 0, "size=3m") != 0) return "SKIP";
    auto s = lf::media::copy_media({t / "card/DCIM"}, t / "small/dest", nullptr);
    int bad = 0;
    const int landed = landed_whole(t / "small/dest", bad);
    return (s ? std::string("OK") : s.error()) + "|" + std::to_string(landed) + "|" + std::to_string(bad);
  });
  if (got == "SKIP") GTEST_SKIP() << "needs a private mount namespace";
  const auto bar = got.find('|'), bar2 = got.rfind('|');
  ASSERT_NE(bar, bar2) << got;
  const std::string landed = got.substr(bar + 1, bar2 - bar - 1);
  EXPECT_EQ(got.substr(0, bar), "The disk being imported to is full (" + t / "small/dest" + "): " + landed + " of " +
                                    std::to_string(kFiles) + " files copied, the rest not copied");
  EXPECT_GT(std::stoi(landed), 0);
  EXPECT_EQ(got.substr(bar2 + 1), "0");  // each whole, no hidden copy left over
}
