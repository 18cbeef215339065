// Killing the driver at random points of a copy: no file ever shows under its final name with
// other bytes than its source, and a complete second run finishes the set byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "common/json_util.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace lf::test;
using lf::Json;

namespace {

void write_random(const std::string& path, size_t size, uint64_t seed) {
  fs::create_directories(fs::path(path).parent_path());
  std::mt19937_64 gen(seed);
  std::string block(1 << 20, '\0');
  std::ofstream out(path, std::ios::binary);
  for (size_t left = size; left > 0;) {
    const size_t n = std::min(left, block.size());
    for (size_t i = 0; i + 8 <= n; i += 8) {
      const uint64_t v = gen();
      std::memcpy(block.data() + i, &v, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// Relative path -> bytes of every regular file below `root`.
std::map<std::string, std::string> files_below(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_file(e.path());
  return out;
}

// Each file's name and size, then whether every file holds its bytes: a failure reads in a few
// lines, where GoogleTest's diff of two maps of whole files ran for minutes.
void expect_same_files(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  auto sizes = [](const std::map<std::string, std::string>& files) {
    std::map<std::string, size_t> out;
    for (const auto& [rel, bytes] : files) out[rel] = bytes.size();
    return out;
  };
  EXPECT_EQ(sizes(got), sizes(want));
  EXPECT_TRUE(got == want) << "the same names and sizes, other bytes";
}

bool is_leftover(const std::string& rel) { return fs::path(rel).filename().string().rfind(".lf-partial-", 0) == 0; }

// Starts the driver with one command and kills it with SIGKILL after `delay`; answers whether
// it was still running then.
bool run_and_kill(const std::string& command, const std::string& args, std::chrono::microseconds delay) {
  std::vector<std::string> argv_s{LF_INVOKE_PATH, command, args};
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, LF_INVOKE_PATH, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  std::this_thread::sleep_for(delay);
  const bool running = ::kill(pid, SIGKILL) == 0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return running && WIFSIGNALED(status);
}

std::chrono::microseconds time_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
}

// Every file under a final name below `dest` holds exactly the bytes of the same name in `want`.
void expect_no_wrong_file(const std::string& dest, const std::map<std::string, std::string>& want, int round) {
  for (const auto& [rel, bytes] : files_below(dest)) {
    if (is_leftover(rel)) continue;
    auto it = want.find(rel);
    ASSERT_NE(it, want.end()) << "round " << round << ": unexpected file " << rel;
    ASSERT_TRUE(it->second == bytes) << "round " << round << ": " << rel << " holds " << bytes.size() << " of "
                                     << it->second.size() << " bytes or other bytes";
  }
}

// A card: a few large RAW-sized files, middle-sized and small ones, an empty one, nested folders.
std::map<std::string, size_t> card_layout() {
  // Past one 8 MiB copy piece for the large ones, so kills also land between pieces of a file.
  return {{"DCIM/100CANON/IMG_0001.CR3", 10u << 20}, {"DCIM/100CANON/IMG_0002.CR3", 10u << 20},
          {"DCIM/100CANON/IMG_0003.CR3", 10u << 20}, {"DCIM/100CANON/IMG_0004.JPG", 3u << 20},
          {"DCIM/100CANON/IMG_0005.JPG", 3u << 20},  {"DCIM/101CANON/MVI_0006.MP4", 17u << 20},
          {"DCIM/101CANON/IMG_0007.JPG", 300'000},   {"DCIM/101CANON/IMG_0008.JPG", 200'001},
          {"MISC/notes.txt", 1234},                   {"MISC/empty.dat", 0}};
}

}  // namespace

TEST(KillSafety, ImportKilledAtRandomPointsNeverLeavesAWrongFileAndASecondRunCompletesIt) {
  TempDir t;
  const std::string card = t / "card", dest = t / "media/shoot";
  uint64_t seed = 1;
  for (const auto& [rel, size] : card_layout()) write_random(card + "/" + rel, size, seed++);
  const auto want = files_below(card);
  const std::string args = Json({{"sources", {card + "/DCIM", card + "/MISC"}}, {"destination", dest}}).dump();
  // Two layouts merge: DCIM's folders and MISC's files land side by side in the destination.
  std::map<std::string, std::string> want_dest;
  for (const auto& [rel, bytes] : want) want_dest[rel.substr(rel.find('/') + 1)] = bytes;

  // Kill points spread over one whole run's length, timed warm: the first run of a fresh machine
  // also reads the program itself from the disk, and kills spread over that landed past the end.
  const std::string probe_args = Json({{"sources", {card + "/DCIM", card + "/MISC"}}, {"destination", t / "probe"}}).dump();
  auto whole = std::chrono::microseconds::max();
  for (int run = 0; run < 2; ++run) {
    whole = std::min(whole, time_of([&] { ASSERT_EQ(invoke({"copy_media", probe_args}).status, 0); }));
    fs::remove_all(t / "probe");
  }

  std::mt19937 gen(20260417);
  std::uniform_int_distribution<int64_t> when(0, std::max<int64_t>(whole.count(), 1000));
  int killed_mid_run = 0;
  for (int round = 0; round < 12; ++round) {
    const bool killed = run_and_kill("copy_media", args, std::chrono::microseconds(when(gen)));
    if (killed) ++killed_mid_run;
    expect_no_wrong_file(dest, want_dest, round);
    if (HasFatalFailure()) return;
    // A run that finished leaves nothing to copy: the next kill would land on a run with no work.
    if (!killed) fs::remove_all(dest);
  }
  EXPECT_GT(killed_mid_run, 0) << "every run ended before its kill";

  auto r = invoke({"copy_media", args});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_same_files(files_below(dest), want_dest);  // complete, byte for byte, no leftovers, no "_1" copies
}

TEST(KillSafety, CommitAcrossVolumesKilledAtRandomPointsNeverLeavesAWrongFile) {
  if (!exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  char tmpl[] = "/dev/shm/lf-kill-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string shm = tmpl;
  TempDir t;
  const std::string out = t / "4-7-25/1_10am_55_Elm_Jones";
  std::map<std::string, size_t> layout = {{"s028_0.jpg", 6u << 20}, {"s028_1.jpg", 6u << 20},
                                          {"s028_2.jpg", 6u << 20}, {"s029_0.jpg", 2u << 20},
                                          {"s030_0.jpg", 150'000},  {"clip.mp4", 10u << 20}};
  std::map<std::string, std::string> original;
  uint64_t seed = 100;
  for (const auto& [name, size] : layout) {
    write_random(shm + "/" + name, size, seed++);
    original[name] = read_file(shm + "/" + name);
  }
  auto item = [](const std::string& type, std::vector<std::string> files, const std::string& room) {
    const std::string name = files[0].substr(files[0].find_last_of('/') + 1);
    return Json{{"id", "x"},      {"primary_path", files[0]}, {"all_exposures", files}, {"room_label", room},
                {"timestamp", 0}, {"created", 0},             {"asset_type", type},     {"name", name}};
  };
  // The stacks of what is still at the source, as the page would send them after a rescan.
  auto stacks_args = [&] {
    Json stacks = Json::array();
    std::vector<std::string> bracket;
    for (const char* n : {"s028_0.jpg", "s028_1.jpg", "s028_2.jpg"})
      if (exists(shm + "/" + n)) bracket.push_back(shm + "/" + n);
    if (!bracket.empty()) stacks.push_back(item("Bracket", bracket, "Extras"));
    for (const char* n : {"s029_0.jpg", "s030_0.jpg"})
      if (exists(shm + "/" + n)) stacks.push_back(item("Bracket", {shm + "/" + n}, "Aerials"));
    if (exists(shm + "/clip.mp4")) stacks.push_back(item("Video", {shm + "/clip.mp4"}, "Videos"));
    return Json({{"stacks", stacks}, {"outputFolder", out}}).dump();
  };
  // Where each file belongs once committed.
  std::map<std::string, std::string> want;
  for (const char* n : {"s028_0.jpg", "s028_1.jpg", "s028_2.jpg"}) want[std::string("55_Elm_Extras/") + n] = original[n];
  for (const char* n : {"s029_0.jpg", "s030_0.jpg"}) want[std::string("55_Elm_Aerials/") + n] = original[n];
  want["55_Elm_Videos/clip.mp4"] = original["clip.mp4"];
  fs::create_directories(out);
  for (const char* room : {"55_Elm_Extras", "55_Elm_Aerials", "55_Elm_Videos"}) fs::create_directory(out + "/" + room);

  // The length of one whole commit, measured on a copy of the same files.
  const std::string probe_src = shm + "-probe";
  fs::create_directory(probe_src);
  for (const auto& [name, bytes] : original) write_file(probe_src + "/" + name, bytes);
  Json probe_stacks = Json::array();
  for (const auto& [name, bytes] : original) probe_stacks.push_back(item("Bracket", {probe_src + "/" + name}, "Extras"));
  const auto whole = time_of([&] {
    EXPECT_EQ(invoke({"commit_sorted_stacks", Json({{"stacks", probe_stacks}, {"outputFolder", t / "probe"}}).dump()})
                  .status,
              0);
  });
  fs::remove_all(probe_src);

  std::mt19937 gen(17);
  std::uniform_int_distribution<int64_t> when(0, std::max<int64_t>(whole.count(), 1000));
  for (int round = 0; round < 12; ++round) {
    run_and_kill("commit_sorted_stacks", stacks_args(), std::chrono::microseconds(when(gen)));
    expect_no_wrong_file(out, want, round);
    if (HasFatalFailure()) break;
    // A source is gone only once its copy is complete under its final name.
    for (const auto& [name, bytes] : original)
      if (!exists(shm + "/" + name)) {
        bool placed = false;
        for (const auto& [rel, b] : files_below(out)) placed = placed || (rel.ends_with("/" + name) && b == bytes);
        EXPECT_TRUE(placed) << "round " << round << ": " << name << " left its source without arriving";
      }
  }

  auto r = invoke({"commit_sorted_stacks", stacks_args()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  expect_same_files(files_below(out), want);  // every file once, byte for byte, no leftovers
  EXPECT_TRUE(files_below(shm).empty());
  fs::remove_all(shm);
}
