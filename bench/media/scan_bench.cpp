// scan_directory on 3,000 photos, warm, beside the exiv2 and exiftool command lines reading the
// same two tags of the same folder: a synthetic set (1,000 brackets of 3, JPEG and TIFF-based
// RAW mixed) and the real camera files of the fixtures, copied round-robin to 3,000.
//   cmake --build build --target media_scan_bench && build/media_scan_bench [work folder]
// The work folder needs about 2 GB free (the real set holds a 24 MP JPEG every 13 files).
//
//   build/media_scan_bench --answer-memory [files] [work folder]
// The core's memory after the Files tab's first listing of a large folder: hard links of one
// camera JPEG (50,000 by default), listed through the dispatcher on a worker as the window
// does, its answer wrapped, handed to the main thread and freed as the shell does. Prints the
// anonymous resident memory before and after, the peak and the answer's size. Malloc's
// thresholds are fixed as the program fixes them, so a window that ran a while gives the same.
// LF_MALLOC_INFO=file writes malloc_info there after the answer (which arena keeps what).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>

#include <future>

#include "common/malloc_thresholds.hpp"
#include "context/app.hpp"
#include "dispatch/dispatcher.hpp"
#include "media/bracket_scan.hpp"
#include "media/sorter_commands.hpp"
#include "support/test_support.hpp"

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

// Scans `folder` (the 3,000 `files`) warm with ours, exiv2 and exiftool and prints the medians.
// `stacks`, when not 0, is the number of stacks the scan must find.
bool measure(const std::string& label, const std::string& folder, const std::vector<std::string>& files,
             size_t stacks) {
  long long total = 0;
  for (const auto& f : files) {
    struct stat st{};
    ::stat(f.c_str(), &st);
    total += st.st_size;
  }
  auto first = lf::media::scan_dir_inner(folder);  // warms the page cache
  if (!first || (stacks != 0 && first->size() != stacks)) {
    std::fprintf(stderr, "%s: expected %zu stacks, got %zu\n", label.c_str(), stacks, first ? first->size() : 0);
    return false;
  }
  const long long before = rchar();
  (void)lf::media::scan_dir_inner(folder);
  const long long read_per_scan = rchar() - before;

  std::vector<std::string> exiv2 = {"exiv2", "-q", "-g", "Exif.Photo.DateTimeOriginal", "-g", "Exif.Photo.ExposureTime"};
  exiv2.insert(exiv2.end(), files.begin(), files.end());
  const bool have_exiv2 = run({"exiv2", "--version"}) == 0;
  const std::vector<std::string> exiftool = {"exiftool", "-fast2", "-T", "-DateTimeOriginal", "-ExposureTime", folder};
  // Our scan as a whole process too, as the page's command runs it, beside the in-process call.
  const std::string invoke = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumenfold-invoke";
  const bool have_invoke = ::access(invoke.c_str(), X_OK) == 0;
  const std::vector<std::string> ours_cmd = {invoke, "scan_directory", "{\"folderPath\":\"" + folder + "\"}"};
  if (have_invoke) run(ours_cmd);
  if (have_exiv2) run(exiv2);
  run(exiftool);
  // In turns, so a busy spell of the machine falls on all three alike.
  std::vector<double> ours, ours_process, exiv2_ms, exiftool_ms;
  for (int r = 0; r < 5; ++r) {
    ours.push_back(median_ms(3, [&] { (void)lf::media::scan_dir_inner(folder); }));
    if (have_invoke) ours_process.push_back(median_ms(1, [&] { run(ours_cmd); }));
    if (have_exiv2) exiv2_ms.push_back(median_ms(1, [&] { run(exiv2); }));
    exiftool_ms.push_back(median_ms(1, [&] { run(exiftool); }));
  }
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double o = med(ours), op = have_invoke ? med(ours_process) : 0, x = have_exiv2 ? med(exiv2_ms) : 0, t = med(exiftool_ms);
  std::printf("%s\n3,000 photos (%zu stacks, %.0f MB), warm, median of 5 rounds in turns\n", label.c_str(),
              first->size(), total / 1e6);
  std::printf("  ours, in-process scan   %8.1f ms   (reads %.1f KiB per file of %.0f KiB average, both passes)\n", o,
              read_per_scan / 3000.0 / 1024, total / 3000.0 / 1024);
  if (have_invoke)
    std::printf("  ours, whole process     %8.1f ms   (%s scan_directory '{\"folderPath\":\"%s\"}')\n", op,
                invoke.c_str(), folder.c_str());
  if (have_exiv2)
    std::printf("  exiv2 -g (one process)  %8.1f ms   ratio exiv2/ours %.1fx\n    (%s -g Exif.Photo.DateTimeOriginal -g Exif.Photo.ExposureTime <3,000 files>)\n",
                x, x / o, "exiv2 -q");
  else
    std::printf("  exiv2: command not installed (scripts/setup installs it)\n");
  std::printf("  exiftool -fast2 -T      %8.1f ms   ratio exiftool/ours %.1fx\n    (exiftool -fast2 -T -DateTimeOriginal -ExposureTime %s)\n",
              t, t / o, folder.c_str());
  std::printf("  goal: at most 300 ms, faster than both: %s\n\n",
              o <= 300 && (!have_exiv2 || o < x) && o < t ? "met" : "NOT met");
  return true;
}

// A "Key:  N kB" line of /proc/self/status, in KiB.
long status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.rfind(k, 0) == 0) return std::stol(line.substr(k.size()));
  return -1;
}

int answer_memory(int files, const std::string& work) {
  namespace fs = std::filesystem;
  const std::string folder = work + "/answer";
  run({"rm", "-rf", work});
  fs::create_directories(folder);
  // A copy on the work folder's own file system, so every name can be a hard link to it.
  const std::string source = work + "/Canon.jpg";
  fs::copy_file(lf::test::fixture("camera") + "/Canon.jpg", source);
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%05d.JPG", i);
    if (::link(source.c_str(), (folder + name).c_str()) != 0) {
      std::perror("link");
      return 1;
    }
  }

  lf::App app;
  auto table = std::make_shared<lf::CommandTable>();
  lf::media::register_sorter_commands(*table);
  lf::Dispatcher dispatcher(app, table);
  ::malloc_trim(0);
  const long before = status_kib("RssAnon");

  std::promise<std::string*> answered;
  lf::Json args = {{"folderPath", folder}, {"ifChangedSince", 0}};
  dispatcher.handle(lf::Call{"scan_directory", std::move(args), false, [&](lf::Answer a) {
                               auto* body = new std::string(lf::envelope_text(std::move(a)));
                               ::malloc_trim(0);
                               answered.set_value(body);
                             }});
  std::string* body = answered.get_future().get();
  const size_t size = body->size();
  const bool ok = body->rfind("{\"ok\":true,", 0) == 0;
  const long held = status_kib("RssAnon");
  lf::release_text_pages(*body);  // once the engine has read it, on the main thread
  delete body;
  ::malloc_trim(0);
  const long after = status_kib("RssAnon"), peak = status_kib("VmHWM");
  if (const char* info = std::getenv("LF_MALLOC_INFO")) {
    FILE* f = std::fopen(info, "w");
    malloc_info(0, f);
    std::fclose(f);
  }

  std::printf("scan_directory answer memory: %d hard links of Canon.jpg, %s\n", files,
              lf::test::load_and_cores_text().c_str());
  std::printf("  answer                 %8.1f MiB%s\n", size / 1048576.0, ok ? "" : "  (NOT ok)");
  std::printf("  RssAnon before         %8.1f MiB\n", before / 1024.0);
  std::printf("  RssAnon, answer held   %8.1f MiB\n", held / 1024.0);
  std::printf("  RssAnon after          %8.1f MiB   (+%.1f MiB over before)\n", after / 1024.0, (after - before) / 1024.0);
  std::printf("  VmHWM (process peak)   %8.1f MiB\n", peak / 1024.0);
  run({"rm", "-rf", work});
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--answer-memory") {
    lf::use_fixed_malloc_thresholds();  // as the program sets them
    std::vector<std::string> rest(argv + 2, argv + argc);
    const int files = rest.size() > 0 ? std::atoi(rest[0].c_str()) : 50000;
    return answer_memory(files, rest.size() > 1 ? rest[1] : "/tmp/lf-answer-memory-bench");
  }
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
  if (!measure("synthetic: 1,000 brackets of 3, JPEG and TIFF-based RAW", photos, files, 1000)) return 1;

  // The real files: every photo of the fixtures' camera folder, copied round-robin.
  namespace fs = std::filesystem;
  const std::string camera_dir = lf::test::fixture("camera"), camera = work + "/camera";
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(camera_dir)) {
    std::string ext = e.path().extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".cr2" || ext == ".cr3" || ext == ".nef" || ext == ".dng"))
      sources.push_back(e.path());
  }
  std::sort(sources.begin(), sources.end());
  if (sources.empty()) {
    std::fprintf(stderr, "no camera files in %s\n", camera_dir.c_str());
    return 1;
  }
  ::mkdir(camera.c_str(), 0755);
  std::vector<std::string> real;
  for (int i = 0; i < 3000; ++i) {
    const fs::path& from = sources[static_cast<size_t>(i) % sources.size()];
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%05d", i);
    const std::string to = camera + name + from.extension().string();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0644);
    real.push_back(to);
  }
  const std::string label = "real camera files: " + std::to_string(sources.size()) + " fixtures (JPEG, CR2, CR3, NEF, DNG) round-robin";
  if (!measure(label, camera, real, 0)) return 1;
  run({"rm", "-rf", work});
  return 0;
}
