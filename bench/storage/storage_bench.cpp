// Hand-run benchmark of the storage core against the outside tools, in one run:
//   folder statistics over 100,000 files in 5,000 folders vs `du -sb` (goal: within 1.2x);
//   a sweep of 200 shoot folders x 300 files on one volume vs `find ... -exec mv` (goal: 1.5x).
// Usage: storage_bench [folder on the volume to test]   (default /tmp)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/safe_move.hpp"
#include "storage/dir_stats.hpp"
#include "storage/trash_move.hpp"
#include "storage/trash_record.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a program (no shell), its output discarded; answers the wall time in ms.
double run_timed(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
    std::perror("spawn");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = ms_since(t0);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return ms;
}

void write_small(const std::string& path, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  static const std::string block(8192, 'x');
  if (size && ::write(fd, block.data(), std::min(size, block.size())) < 0) std::perror("write");
  ::close(fd);
}

// Moves every entry of `from` back into `to` (the benchmark's reset between runs).
void move_all_back(const std::string& from, const std::string& to) {
  for (auto& e : std::filesystem::directory_iterator(from)) {
    const std::string name = e.path().filename().string();
    if (name == lf::storage::kRecordName) {
      std::filesystem::remove(e.path());
      continue;
    }
    if (::rename(e.path().c_str(), (to + "/" + name).c_str()) != 0) std::perror("rename back");
  }
}

void print_ratio(const char* what, double ours, const char* tool, double theirs, double goal) {
  const double ratio = ours / theirs;
  std::printf("%-44s ours %8.1f ms   %-28s %8.1f ms   ratio %.2f (goal <= %.1f) %s\n", what, ours, tool, theirs,
              ratio, goal, ratio <= goal ? "OK" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : "/tmp";
  std::string tmpl = base + "/lf-storage-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = tmpl;
  constexpr int kRuns = 5;

  // Folder statistics: 5,000 folders x 20 files.
  const std::string tree = root + "/tree";
  std::printf("building 100,000 files in 5,000 folders under %s ...\n", tree.c_str());
  for (int d = 0; d < 5000; ++d) {
    const std::string dir = tree + "/" + std::to_string(d / 100) + "/shoot_" + std::to_string(d);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < 20; ++f) write_small(dir + "/IMG_" + std::to_string(f) + ".jpg", (d * 20 + f) % 3000);
  }
  (void)lf::storage::measure_tree(tree);
  (void)run_timed({"du", "-sb", tree});
  std::vector<double> ours, du;
  uint64_t count = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    count = lf::storage::measure_tree(tree).count;
    ours.push_back(ms_since(t0));
    du.push_back(run_timed({"du", "-sb", tree}));
  }
  std::printf("measured %llu files\n", static_cast<unsigned long long>(count));
  print_ratio("get_directory_stats, 100k files / 5k folders", median(ours), "du -sb", median(du), 1.2);
  (void)lf::remove_tree(tree);

  // The sweep: 200 shoot folders x 300 files, every one old enough.
  const std::string src = root + "/Shoots", trash = root + "/Trash";
  std::filesystem::create_directories(trash);
  std::printf("building 200 shoot folders x 300 files ...\n");
  const uint64_t armed = static_cast<uint64_t>(::time(nullptr)) - 3600;
  for (int d = 0; d < 200; ++d) {
    const std::string dir = src + "/7-" + std::to_string(d) + "-25_" + std::to_string(d) + "_0900_Main St";
    std::filesystem::create_directories(dir + "/Main");
    for (int f = 0; f < 300; ++f) write_small(dir + "/Main/IMG_" + std::to_string(f) + ".ARW", 512);
  }
  const uint64_t later = static_cast<uint64_t>(::time(nullptr)) + 2 * 86400;
  std::vector<double> sweep, find_each, find_batch;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    auto r = lf::storage::move_contents_to_trash(src, trash, true, 86400, armed, [later] { return later; });
    sweep.push_back(ms_since(t0));
    if (!r || r->moved_count != 200) {
      std::fprintf(stderr, "sweep moved %llu items: %s\n", r ? static_cast<unsigned long long>(r->moved_count) : 0ull,
                   r ? "" : r.error().c_str());
      return 1;
    }
    move_all_back(trash, src);
    find_each.push_back(run_timed({"find", src, "-mindepth", "1", "-maxdepth", "1", "-exec", "mv", "{}", trash + "/", ";"}));
    move_all_back(trash, src);
    find_batch.push_back(run_timed({"find", src, "-mindepth", "1", "-maxdepth", "1", "-exec", "mv", "-t", trash, "{}", "+"}));
    move_all_back(trash, src);
  }
  print_ratio("sweep_directory_to_trash, 200 x 300 files", median(sweep), "find -exec mv {} T/ ;", median(find_each), 1.5);
  print_ratio("  (same sweep)", median(sweep), "find -exec mv -t T {} +", median(find_batch), 1.5);
  (void)lf::remove_tree(root);
  return 0;
}
