// scan_directory on 3,000 photos (1,000 brackets of 3, JPEG and TIFF-based RAW mixed), warm,
// beside the exiv2 and exiftool command lines reading the same two tags of the same folder.
//   cmake --build build --target media_scan_bench && build/media_scan_bench [work folder]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/bracket_scan.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int run(const std::vector<std::string>& argv, bool quiet = true) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Median wall time of `runs` runs of f, in milliseconds.
template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

long long rchar() {
  std::ifstream io("/proc/self/io");
  std::string k;
  long long v;
  while (io >> k >> v)
    if (k == "rchar:") return v;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work = argc > 1 ? argv[1] : "/tmp/lf-media-scan-bench";
  const std::string photos = work + "/photos";
  const char* kStamp = "2024:05:01 00:00:00";
  const char* exposures[] = {"1/250", "1/60", "1/15"};
  run({"rm", "-rf", work});
  ::mkdir(work.c_str(), 0755);
  ::mkdir(photos.c_str(), 0755);

  // Six templates: a JPEG and a TIFF-based RAW-like file per exposure.
  std::vector<std::string> templ;
  for (int kind = 0; kind < 2; ++kind) {
    for (int e = 0; e < 3; ++e) {
      const std::string t = work + "/t" + std::to_string(kind) + std::to_string(e) + (kind ? ".tif" : ".jpg");
      if (kind == 0) run({"convert", "-size", "1200x800", "gradient:gray-white", "-quality", "90", t});
      else run({"convert", "-size", "256x192", "gradient:", "-compress", "none", t});
      run({"exiftool", "-q", "-m", "-overwrite_original", std::string("-ExposureTime=") + exposures[e],
           std::string("-DateTimeOriginal=") + kStamp, t});
      templ.push_back(slurp(t));
      if (templ.back().find(kStamp) == std::string::npos) {
        std::fprintf(stderr, "template %s lacks its capture time\n", t.c_str());
        return 1;
      }
    }
  }
  // 1,000 brackets, 20 s apart; half JPEG, half RAW-like.
  std::vector<std::string> files;
  for (int b = 0; b < 1000; ++b) {
    for (int e = 0; e < 3; ++e) {
      const int kind = b % 2;
      std::string bytes = templ[kind * 3 + e];
      const int secs = 8 * 3600 + b * 20 + e;
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2024:05:01 %02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
      for (size_t p = 0; (p = bytes.find(kStamp, p)) != std::string::npos;) bytes.replace(p, 19, stamp);
      char name[64];
      std::snprintf(name, sizeof name, "/IMG_%05d.%s", b * 3 + e, kind ? "ARW" : "JPG");
      std::ofstream(photos + name, std::ios::binary) << bytes;
      files.push_back(photos + name);
    }
  }
  long long total = 0;
  for (const auto& f : files) {
    struct stat st{};
    ::stat(f.c_str(), &st);
    total += st.st_size;
  }

  auto first = lf::media::scan_dir_inner(photos);  // warms the page cache
  if (!first || first->size() != 1000) {
    std::fprintf(stderr, "expected 1000 stacks, got %zu\n", first ? first->size() : 0);
    return 1;
  }
  const long long before = rchar();
  lf::media::scan_dir_inner(photos);
  const long long read_per_scan = rchar() - before;
  const double ours = median_ms(7, [&] { (void)lf::media::scan_dir_inner(photos); });

  std::vector<std::string> exiv2 = {"exiv2", "-q", "-g", "Exif.Photo.DateTimeOriginal", "-g", "Exif.Photo.ExposureTime"};
  exiv2.insert(exiv2.end(), files.begin(), files.end());
  const bool have_exiv2 = run({"exiv2", "--version"}) == 0;
  run(exiv2);
  const double exiv2_ms = have_exiv2 ? median_ms(3, [&] { run(exiv2); }) : 0;
  const std::vector<std::string> exiftool = {"exiftool", "-fast2", "-T", "-DateTimeOriginal", "-ExposureTime", photos};
  run(exiftool);
  const double exiftool_ms = median_ms(3, [&] { run(exiftool); });

  std::printf("3,000 photos (1,000 brackets of 3; %.0f MB), warm, median wall time\n", total / 1e6);
  std::printf("  scan_directory          %8.1f ms   (reads %.1f KiB per file of %.0f KiB average, both passes)\n", ours,
              read_per_scan / 3000.0 / 1024, total / 3000.0 / 1024);
  if (have_exiv2)
    std::printf("  exiv2 -g (one process)  %8.1f ms   ratio exiv2/ours %.1fx\n", exiv2_ms, exiv2_ms / ours);
  else
    std::printf("  exiv2: command not installed (scripts/setup installs it)\n");
  std::printf("  exiftool -fast2 -T      %8.1f ms   ratio exiftool/ours %.1fx\n", exiftool_ms, exiftool_ms / ours);
  std::printf("  goal: at most 300 ms, faster than both: %s\n",
              ours <= 300 && (!have_exiv2 || ours < exiv2_ms) && ours < exiftool_ms ? "met" : "NOT met");
  run({"rm", "-rf", work});
  return 0;
}
