// Benchmarks of the import copy and the previews, run by hand:
//   cmake --build build --target media2_bench
//   build/media2_bench import [card-dir-in-/dev/shm] [destination-dir-on-disk] [--rounds N]
//   build/media2_bench preview [scratch-dir] [--rounds N]
//   build/media2_bench preview-inside [scratch-dir] [--rounds N]
// Each prints our median beside an outside tool's from the same run, in turns, with the ratio.
// preview needs djpeg, dcraw_emu and exiftool:
//   apt-get install libjpeg-turbo-progs libraw-bin libimage-exiftool-perl
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <future>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <csetjmp>
#include <sched.h>
#include <sys/resource.h>
#include <jpeglib.h>
#include <libraw/libraw.h>
#include <vips/vips.h>

#include "app/headless_shell.hpp"
#include "common/json_util.hpp"
#include "media/decoder_pool.hpp"
#include "media/import.hpp"
#include "media/jpeg_preview.hpp"
#include "media/preview.hpp"
#include "media2/media2_support.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

double timed_shell(const std::string& cmd) {
  const auto t = Clock::now();
  if (sh(cmd) != 0) std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
  return seconds_since(t);
}

void write_random(const std::string& path, size_t size, std::mt19937_64& gen) {
  std::vector<uint64_t> buf(std::min<size_t>(size, 4u << 20) / 8 + 1);
  std::ofstream out(path, std::ios::binary);
  size_t left = size;
  while (left > 0) {
    for (auto& w : buf) w = gen();
    const size_t n = std::min(left, buf.size() * 8);
    out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// A card as a camera leaves it after a mixed shoot, about 2.07 GB: one 1 GiB clip, 90 x 10 MiB
// raw files and 1,000 x 50 KB JPEGs.
constexpr const char* kCardMark = "/.complete-v3";
void make_card(const std::string& root) {
  if (fs::exists(root + kCardMark)) return;
  fs::remove_all(root);
  fs::create_directories(root + "/DCIM/100CANON");
  fs::create_directories(root + "/PRIVATE/M4ROOT/CLIP");
  std::mt19937_64 gen(42);
  char name[64];
  write_random(root + "/PRIVATE/M4ROOT/CLIP/C0001.MP4", 1u << 30, gen);
  for (int i = 0; i < 90; ++i) {
    std::snprintf(name, sizeof name, "/DCIM/100CANON/IMG_%04d.CR3", i);
    write_random(root + name, 10u << 20, gen);
  }
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(name, sizeof name, "/DCIM/100CANON/IMG_%04d.JPG", 1000 + i);
    write_random(root + name, 50000, gen);
  }
  std::ofstream(root + kCardMark) << "";
}

// Whether `copy` holds every regular file of `card` (the mark aside) with the same bytes, and
// nothing else. Counts the files and bytes compared.
bool same_tree(const std::string& card, const std::string& copy, uint64_t& files, uint64_t& bytes) {
  files = bytes = 0;
  uint64_t copy_files = 0;
  for (const auto& e : fs::recursive_directory_iterator(copy))
    if (e.is_regular_file() && e.path().filename() != kCardMark + 1) ++copy_files;
  std::vector<char> a(1u << 20), b(1u << 20);
  for (const auto& e : fs::recursive_directory_iterator(card)) {
    if (!e.is_regular_file() || e.path().filename() == kCardMark + 1) continue;
    const fs::path other = fs::path(copy) / fs::relative(e.path(), card);
    std::ifstream x(e.path(), std::ios::binary), y(other, std::ios::binary);
    if (!y) return false;
    while (x && y) {
      x.read(a.data(), static_cast<std::streamsize>(a.size()));
      y.read(b.data(), static_cast<std::streamsize>(b.size()));
      if (x.gcount() != y.gcount() || std::memcmp(a.data(), b.data(), static_cast<size_t>(x.gcount())) != 0)
        return false;
      bytes += static_cast<uint64_t>(x.gcount());
    }
    if (!x.eof() || !y.eof() || y.peek() != EOF) return false;
    ++files;
  }
  return files == copy_files;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// copy_media, in-process and through lumenfold-invoke (start-up, dispatcher and the printed
// progress events included), against `cp -r && sync -f DEST` (which flushes the destination's
// file system only, as ours does) and the old `cp -r && sync` (every file system): the same card
// onto the same disk, the order turning every round, medians over the rounds. Each ratio is
// cp's time over ours. Beside them the disk's floor from the same rounds: the card's bytes
// written by a plain writer as one stream, then `sync -f`, and that flush alone, the disk's own
// time for the bytes: no copy that leaves every byte on the disk goes under it, so cp's time over
// it is the most that any copy could show against cp on that disk.
int bench_import(const std::string& card, const std::string& dest_root, int rounds) {
  make_card(card);
  const uint64_t total = lf::media::get_dir_size(card);
  fs::create_directories(dest_root);
  const std::string dst = dest_root + "/copy", home = dest_root + "/home";
  fs::create_directories(home);
  std::printf("card: %s (1 x 1 GiB, 90 x 10 MiB, 1,000 x 50 KB), %.2f GB; destination %s\n", card.c_str(),
              total / 1e9, dst.c_str());
  std::printf("flushed: cp -r && sync -f DEST -- writes back the destination's file system, as ours;\n"
              "         cp -r && sync -- writes back every file system's dirty data;\n"
              "         copy_media -- writing back each 8 MiB chunk as it is written; complete files flushed in\n"
              "         batches on a second thread while the next ones copy (one syncfs of the destination's file\n"
              "         system before the batch's files take their final names), and once more before it answers;\n"
              "         floor -- the card's files by cat into one file, then sync -f: the disk's own write rate\n");

  struct Way {
    const char* name;
    std::function<bool()> run;
    std::vector<double> secs;
  };
  const std::string args = lf::json_text_lossy(lf::Json{{"sources", lf::Json::array({card})}, {"destination", dst}});
  std::vector<double> floor_flush;
  std::vector<Way> ways = {
      {"cp -r && sync -f DEST", [&] { return sh("cp -r '" + card + "' '" + dst + "' && sync -f '" + dst + "'") == 0; }, {}},
      {"cp -r && sync", [&] { return sh("cp -r '" + card + "' '" + dst + "' && sync") == 0; }, {}},
      {"copy_media in-process",
       [&] {
         auto status = lf::media::copy_media({card}, dst, [](const lf::Json&) {});
         if (!status) std::fprintf(stderr, "copy_media failed: %s\n", status.error().c_str());
         return bool(status);
       },
       {}},
      {"copy_media via lumenfold-invoke",
       [&] {
         auto r = lf::test::invoke({"copy_media", args}, {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}});
         if (r.status != 0) std::fprintf(stderr, "lumenfold-invoke failed: %s%s\n", r.out.c_str(), r.err.c_str());
         return r.status == 0;
       },
       {}},
      // The floor: one file, no names to take, no per-file work; its flush timed on its own too.
      {"floor: one stream + sync -f",
       [&] {
         fs::create_directories(dst);
         const std::string one = dst + "/stream";
         if (sh("find '" + card + "' -type f ! -name '" + (kCardMark + 1) + "' -print0 | sort -z | xargs -0 cat > '" +
                one + "'") != 0)
           return false;
         const auto t = Clock::now();
         const bool ok = sh("sync -f '" + one + "'") == 0;
         floor_flush.push_back(seconds_since(t));
         return ok;
       },
       {}},
  };
  const size_t kFloor = ways.size() - 1;
  bool bytes_ok = true;
  uint64_t files = 0, bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    double load[1] = {0};
    (void)getloadavg(load, 1);
    std::printf("round %d (load %.1f):", round + 1, load[0]);
    for (size_t k = 0; k < ways.size(); ++k) {
      // Each way takes each place in turn: round r starts with way r mod the number of ways.
      const size_t which = (static_cast<size_t>(round) + k) % ways.size();
      Way& w = ways[which];
      fs::remove_all(dst);
      sh("sync");
      const auto t = Clock::now();
      const bool ok = w.run();
      const double secs = seconds_since(t);
      const bool same = ok && (which == kFloor ? fs::file_size(dst + "/stream") == total
                                               : same_tree(card, dst, files, bytes));
      if (!same) {
        bytes_ok = false;
        std::printf(" [%s: copy differs from the card]", w.name);
      }
      w.secs.push_back(secs);
      std::printf("  %s %.2f s", w.name, secs);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  fs::remove_all(dst);
  sh("sync");
  std::printf("\nbytes check: %s (%llu files, %llu bytes compared after every copy)\n",
              bytes_ok ? "every copy identical to the card" : "FAILED", static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(bytes));
  std::printf("median of %d rounds (%s):\n", rounds, lf::test::load_and_cores_text().c_str());
  for (const auto& w : ways)
    std::printf("  %-32s %6.2f s  %5.0f MB/s\n", w.name, median(w.secs), total / 1e6 / median(w.secs));
  std::printf("  %-32s %6.2f s  %5.0f MB/s  (the floor's sync -f alone)\n", "", median(floor_flush),
              total / 1e6 / median(floor_flush));
  // Paired: each round's time of `a` over that round's time of `b`.
  auto ratio_line = [&](const char* a_name, const std::vector<double>& a, const char* b_name,
                        const std::vector<double>& b, const char* note) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) ratios.push_back(a[r] / b[r]);
    std::printf("ratio (%s) / %s: %.2f x by the medians, %.2f x median of the rounds (%s)\n", a_name, b_name,
                median(a) / median(b), median(ratios), note);
  };
  const char* flush_name = "the floor's sync -f alone";
  for (size_t k = 2; k < kFloor; ++k) {
    ratio_line(ways[0].name, ways[0].secs, ways[k].name, ways[k].secs, "goal >= 1.30");
    ratio_line(ways[1].name, ways[1].secs, ways[k].name, ways[k].secs, "goal >= 1.00");
    ratio_line(ways[kFloor].name, ways[kFloor].secs, ways[k].name, ways[k].secs,
               "above 1: its flush overlaps its copying");
    ratio_line(flush_name, floor_flush, ways[k].name, ways[k].secs, "the disk's time for the bytes: 1 at best");
  }
  ratio_line(ways[0].name, ways[0].secs, flush_name, floor_flush, "the most any copy could show against cp");
  return bytes_ok ? 0 : 1;
}

long rss_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string preview_url(const std::string& path, bool high_res) {
  auto r = lf::media::get_image_preview(path, high_res);
  if (!r) std::fprintf(stderr, "preview of %s failed: %s\n", path.c_str(), r.error().c_str());
  return r ? std::move(r).value() : std::string();
}

// Single-quoted for the shell (the bench's own paths and JSON hold no quote).
std::string q(const std::string& s) { return "'" + s + "'"; }

// Ours and an outside command on the same file, both as whole processes started the same way
// (ours through lumenfold-invoke), in turns (the order flips every round); prints both medians,
// ours over theirs, our in-process time beside, and the load average. `url` gets our preview.
void versus(const char* label, int rounds, const std::string& path, bool high_res, std::string& url,
            const std::string& tool) {
  const std::string ours = std::string(LF_INVOKE_PATH) + " get_image_preview " +
                           q(lf::Json{{"path", path}, {"highRes", high_res}}.dump()) + " >/dev/null 2>&1";
  std::vector<double> a, b, inside;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == (r % 2 == 0)) a.push_back(timed_shell(ours) * 1000);
      else b.push_back(timed_shell(tool + " " + q(path) + " >/dev/null 2>&1") * 1000);
    }
    const auto t = Clock::now();
    url = preview_url(path, high_res);
    inside.push_back(seconds_since(t) * 1000);
  }
  double load[1] = {0};
  (void)getloadavg(load, 1);
  // Each round's pair ran back to back, so its ratio is the one least moved by the load changing.
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) ratios.push_back(a[size_t(r)] / b[size_t(r)]);
  std::printf("  %-22s ours %7.1f ms | %-26s %7.1f ms | ours/theirs %.2f x, %.2f x median of the rounds, whole "
              "process each (%d rounds; ours in-process %.1f ms; load average %.1f)\n",
              label, median(a), tool.c_str(), median(b), median(a) / median(b), median(ratios), rounds,
              median(inside), load[0]);
}

std::string jpeg_dims(const std::string& data_url) {
  const auto size = lf::test::media2::jpeg_size(lf::test::media2::decode_jpeg_data_url(data_url));
  return size ? std::to_string(size->first) + " x " + std::to_string(size->second) : std::string("no JPEG");
}

// The size line of a PPM a command writes to stdout.
std::string ppm_dims(const std::string& cmd) {
  auto r = lf::test::run_program({"/bin/sh", "-c", cmd});
  int w = 0, h = 0;
  if (std::sscanf(r.out.c_str(), "P6 %d %d", &w, &h) != 2) return "no PPM";
  return std::to_string(w) + " x " + std::to_string(h);
}


// The peer of a warm preview: libjpeg-turbo's own scaled decode (the calls `djpeg -scale 1/8`
// makes, from the file read into memory), its rows handed to the same scale into the box, JPEG
// encode (on a second thread beside the decode, as ours) and data URL as our answer carries.
std::string libjpeg_preview(const std::string& path, int box) {
  std::string file(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(file.data(), static_cast<std::streamsize>(file.size()));
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);  // a damaged file ends the bench: the fixture is not
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  d.scale_num = 1;
  d.scale_denom = static_cast<unsigned>(
      lf::media::jpeg_decode_shrink(static_cast<int>(d.image_width), static_cast<int>(d.image_height), box));
  jpeg_start_decompress(&d);
  std::vector<JSAMPLE> row(static_cast<size_t>(d.output_width) * 3);
  auto jpeg = lf::media::scale_and_encode(
      static_cast<int>(d.output_width), static_cast<int>(d.output_height), 3, box,
      [&]() -> const unsigned char* {
        JSAMPROW r = row.data();
        return jpeg_read_scanlines(&d, &r, 1) == 1 ? row.data() : nullptr;
      },
      true);
  jpeg_abort_decompress(&d);  // the end marker is not read, as ours
  jpeg_destroy_decompress(&d);
  return jpeg ? lf::media::jpeg_data_url(*jpeg) : std::string();
}

// The preview the window's request gets: get_image_preview through the program's own
// dispatcher (bound, then run on its blocking pool), answered as the page receives it.
std::string dispatched_preview(lf::Dispatcher& d, const std::string& path, bool high_res) {
  const lf::Answer a = lf::call_and_wait(d, "get_image_preview", lf::Json{{"path", path}, {"highRes", high_res}});
  if (!a.ok) std::fprintf(stderr, "get_image_preview failed: %s\n", a.error.c_str());
  if (!a.ok) return {};
  return (a.value_text.empty() ? a.value : lf::Json::parse(a.value_text)).get<std::string>();
}

// A core as start-up assembles it, with its configuration in a scratch folder.
std::unique_ptr<lf::Core> scratch_core(const std::string& config) {
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  char arg0[] = "lumenfold";
  char* av[] = {arg0, nullptr};
  return lf::assemble_core(1, av);
}

// Ours in this process, warm, against libjpeg-turbo's scaled decode with the same scale and
// encode, in turns (the order flips every round).
void warm_versus(lf::Dispatcher& d, const char* label, const std::string& path, bool high_res, int rounds) {
  const int box = high_res ? 1200 : 300;
  std::vector<double> a, b, ratios;
  std::string ours, theirs;
  for (int i = 0; i < 3; ++i) ours = dispatched_preview(d, path, high_res), theirs = libjpeg_preview(path, box);
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const auto t = Clock::now();
      if ((k == 0) == (r % 2 == 0)) {
        ours = dispatched_preview(d, path, high_res);
        a.push_back(seconds_since(t) * 1000);
      } else {
        theirs = libjpeg_preview(path, box);
        b.push_back(seconds_since(t) * 1000);
      }
    }
    ratios.push_back(a.back() / b.back());
  }
  std::printf("  %-22s ours %6.2f ms | libjpeg-turbo 1/%d + scale + encode %6.2f ms | ours/theirs %.2f x, %.2f x median "
              "of the rounds (%d rounds; %s)\n",
              label, median(a), high_res ? 4 : 8, median(b), median(a) / median(b), median(ratios), rounds,
              lf::test::load_and_cores_text().c_str());
  std::printf("  %-22s ours %s JPEG, theirs %s JPEG\n", "", jpeg_dims(ours).c_str(), jpeg_dims(theirs).c_str());
}

// CPU time (user and system, every thread) and minor page faults of this process so far.
struct Usage {
  double cpu_ms = 0;
  long faults = 0;
};
Usage usage_now() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_minflt};
}

struct FirstAndWarm {
  double first = 0, warm = 0;          // wall ms
  double first_cpu = 0, warm_cpu = 0;  // CPU ms of the whole process
  double first_faults = 0, warm_faults = 0;
  double ready = 0, ready_cpu = 0;  // the start's readying, wall and CPU ms (0 when not readied)
};

// One fresh process (this program again): a core assembled, then its first preview and warm ones.
FirstAndWarm first_and_warm(const std::string& path, const std::string& scratch, bool readied) {
  auto r = lf::test::run_program(
      {fs::read_symlink("/proc/self/exe").string(), "first-preview", path, scratch, readied ? "readied" : "cold"});
  FirstAndWarm f;
  if (std::sscanf(r.out.c_str(), "first %lf warm %lf cpu %lf %lf faults %lf %lf ready %lf %lf", &f.first, &f.warm,
                  &f.first_cpu, &f.warm_cpu, &f.first_faults, &f.warm_faults, &f.ready, &f.ready_cpu) != 8)
    std::fprintf(stderr, "first-preview run failed: %s%s\n", r.out.c_str(), r.err.c_str());
  return f;
}

int first_preview_child(const std::string& path, const std::string& scratch, bool readied) {
  auto core = scratch_core(scratch + "/config-" + std::to_string(::getpid()));
  // The set-up step every shell runs before the page can call (the video server's threads).
  lf::HeadlessShell shell([](lf::App&, lf::Dispatcher&) { return 0; }, nullptr);
  lf::setup_step(core->app, shell);
  // What the window starts on its blocking pool beside loading its page, which asks for no
  // preview before it has loaded: done by then.
  double ready = 0, ready_cpu = 0;
  if (readied) {
    const auto t = Clock::now();
    const Usage u = usage_now();
    std::promise<void> done;
    core->app.runtime().spawn_blocking([&done] {
      lf::media::warm_decoder();
      done.set_value();
    });
    done.get_future().wait();
    ready = seconds_since(t) * 1000, ready_cpu = usage_now().cpu_ms - u.cpu_ms;
  }
  auto t = Clock::now();
  const Usage before_first = usage_now();
  if (dispatched_preview(*core->dispatcher, path, false).empty()) return 1;
  const double first = seconds_since(t) * 1000;
  const Usage after_first = usage_now();
  std::vector<double> warm, warm_cpu, warm_faults;
  for (int i = 0; i < 7; ++i) {
    t = Clock::now();
    const Usage u = usage_now();
    (void)dispatched_preview(*core->dispatcher, path, false);
    warm.push_back(seconds_since(t) * 1000);
    const Usage v = usage_now();
    warm_cpu.push_back(v.cpu_ms - u.cpu_ms);
    warm_faults.push_back(static_cast<double>(v.faults - u.faults));
  }
  std::printf("first %.3f warm %.3f cpu %.3f %.3f faults %ld %.0f ready %.3f %.3f\n", first, median(warm),
              after_first.cpu_ms - before_first.cpu_ms, median(warm_cpu), after_first.faults - before_first.faults,
              median(warm_faults), ready, ready_cpu);
  fs::remove_all(scratch + "/config-" + std::to_string(::getpid()));
  return 0;
}

// What the user waits for inside the running program, against libjpeg-turbo in one process, and
// the first preview of a session on its own.
int bench_jpeg_inside(const std::string& scratch, int rounds) {
  const std::string jpeg = lf::test::fixture("camera/sony-alpha-6000.jpg");
  auto core = scratch_core(scratch + "/config");
  std::printf("24 MP JPEG (%s) in one process, warm: ours is get_image_preview through the program's dispatcher "
              "(the window's request, its answer the data URL the page gets); theirs is libjpeg-turbo's own scaled "
              "decode (jpeg_read_scanlines, as djpeg -scale) of the file in memory, then the same scale into the box, "
              "JPEG encode and data URL\n",
              jpeg.c_str());
  warm_versus(*core->dispatcher, "small (300 px box)", jpeg, false, rounds);
  std::printf("  %-22s goal ours/theirs <= 0.95\n", "");
  warm_versus(*core->dispatcher, "high-res (1200 px box)", jpeg, true, rounds);
  // Fresh processes in turns: readied as the window's start-up does it, and not at all.
  const int runs = std::max(5, rounds / 4);
  std::vector<double> first[2], warm[2], ratios[2], cpu_first[2], cpu_warm[2], cpu_ratios[2], faults_first[2],
      faults_warm[2], ready, ready_cpu;
  for (int i = 0; i < 2 * runs; ++i) {
    const int k = i % 2;
    const FirstAndWarm f = first_and_warm(jpeg, scratch, k == 0);
    first[k].push_back(f.first), warm[k].push_back(f.warm), ratios[k].push_back(f.warm > 0 ? f.first / f.warm : 0);
    cpu_first[k].push_back(f.first_cpu), cpu_warm[k].push_back(f.warm_cpu);
    cpu_ratios[k].push_back(f.warm_cpu > 0 ? f.first_cpu / f.warm_cpu : 0);
    faults_first[k].push_back(f.first_faults), faults_warm[k].push_back(f.warm_faults);
    if (k == 0) ready.push_back(f.ready), ready_cpu.push_back(f.ready_cpu);
  }
  std::printf("first preview of a session (a fresh process: its core assembled and set up as at start-up, then the "
              "small preview, then 7 more in the same process; CPU time and minor faults of the whole process "
              "beside, which the load moves less):\n");
  for (int k = 0; k < 2; ++k) {
    std::printf("  %-40s first %6.2f ms, warm %6.2f ms, first/warm %.2f x, %.2f x median of the runs (%d processes%s)\n",
                k == 0 ? "preview route readied at start (window)" : "not readied", median(first[k]), median(warm[k]),
                median(first[k]) / median(warm[k]), median(ratios[k]), runs, k == 0 ? "; goal <= 1.5" : "");
    std::printf("  %-40s CPU first %6.2f ms, warm %6.2f ms, first/warm %.2f x, %.2f x median of the runs; minor "
                "faults first %.0f, warm %.0f\n",
                "", median(cpu_first[k]), median(cpu_warm[k]), median(cpu_first[k]) / median(cpu_warm[k]),
                median(cpu_ratios[k]), median(faults_first[k]), median(faults_warm[k]));
    if (k == 0)
      std::printf("  %-40s the readying itself (on the blocking pool, beside the page loading) %.2f ms, CPU %.2f ms\n",
                  "", median(ready), median(ready_cpu));
  }
  std::printf("  %s\n\n", lf::test::load_and_cores_text().c_str());
  return 0;
}

bool have(const char* program) { return sh(std::string("command -v ") + program + " >/dev/null") == 0; }

int bench_preview(const std::string& scratch, int rounds) {
  if (!have("djpeg") || !have("dcraw_emu") || !have("exiftool")) {
    std::fprintf(stderr, "needs djpeg, dcraw_emu and exiftool: apt-get install libjpeg-turbo-progs libraw-bin "
                         "libimage-exiftool-perl\n");
    return 2;
  }
  fs::create_directories(scratch);
  const std::string jpeg = lf::test::fixture("camera/sony-alpha-6000.jpg");
  const std::string cr3 = lf::test::fixture("camera/Canon-R6-pruned.CR3");
  if (!fs::exists(jpeg) || !fs::exists(cr3)) {
    std::fprintf(stderr, "missing fixtures %s, %s\n", jpeg.c_str(), cr3.c_str());
    return 1;
  }
  // A 24-megapixel DNG (uncompressed 16-bit, 48 MB) holding a 1616 x 1080 preview, as a camera writes it.
  std::string preview_jpeg;
  {
    if (VIPS_INIT("bench")) return 1;
    VipsImage* t = nullptr;
    void* buf = nullptr;
    size_t len = 0;
    vips_thumbnail(jpeg.c_str(), &t, 1616, nullptr);
    vips_jpegsave_buffer(t, &buf, &len, "Q", 90, nullptr);
    preview_jpeg.assign(static_cast<char*>(buf), len);
    g_free(buf);
    g_object_unref(t);
  }
  const std::string dng = scratch + "/IMG_24MP.dng";
  lf::test::write_file(dng, lf::test::media2::tiny_dng(6000, 4000, preview_jpeg));

  // Peak memory first, while the process is fresh: 50 high-resolution previews of the DNG at once.
  {
    reset_peak();
    const long before = rss_kb("VmRSS:");
    std::vector<std::thread> threads;
    const auto t = Clock::now();
    for (int i = 0; i < 50; ++i) threads.emplace_back([&] { (void)lf::media::get_image_preview(dng, true); });
    for (auto& th : threads) th.join();
    std::printf("50 concurrent high-resolution previews of the 24 MP DNG: %.2f s, RSS before %ld MB, peak %ld MB, "
                "after %ld MB\n\n",
                seconds_since(t), before / 1024, rss_kb("VmHWM:") / 1024, rss_kb("VmRSS:") / 1024);
  }
  (void)lf::media::get_image_preview(jpeg, false);  // libraries loaded, files in the page cache
  (void)timed_shell("djpeg -scale 1/8 " + q(jpeg) + " >/dev/null");

  if (bench_jpeg_inside(scratch, std::max(rounds, 41)) != 0) return 1;
  std::printf("median wall times as whole processes (ours through lumenfold-invoke: start-up and the libraries "
              "opened on first use included), ours and the outside tool's in turns on the same file:\n");
  std::printf("24 MP JPEG (%s):\n", jpeg.c_str());
  std::string url;
  versus("small (300 px box)", rounds, jpeg, false, url, "djpeg -scale 1/8");
  std::printf("  %-22s ours %s JPEG, djpeg %s PPM; goal ours/theirs <= 0.95\n", "", jpeg_dims(url).c_str(),
              ppm_dims("djpeg -scale 1/8 " + q(jpeg)).c_str());
  versus("high-res (1200 px box)", rounds, jpeg, true, url, "djpeg -scale 1/4");
  std::printf("  %-22s ours %s JPEG, djpeg %s PPM\n", "", jpeg_dims(url).c_str(),
              ppm_dims("djpeg -scale 1/4 " + q(jpeg)).c_str());

  // The camera's preview as exiftool extracts it, zero padding after its end marker dropped.
  auto extracted = [](const std::string& tag, const std::string& file) {
    std::string bytes = lf::test::run_program({"exiftool", "-b", "-" + tag, file}).out;
    while (bytes.size() > 2 && bytes.back() == '\0') bytes.pop_back();
    return bytes;
  };
  auto same_bytes = [&](const std::string& tag, const std::string& file) {
    const std::string theirs = extracted(tag, file);
    std::printf("  %-22s bytes check: ours %s exiftool's %s (%zu bytes, ours %s)\n", "",
                lf::test::media2::decode_jpeg_data_url(url) == theirs ? "identical to" : "DIFFERS from", tag.c_str(),
                theirs.size(), jpeg_dims(url).c_str());
  };
  std::printf("24 MP DNG (%s, %.0f MB):\n", dng.c_str(), fs::file_size(dng) / 1e6);
  versus("small (embedded JPEG)", rounds, dng, false, url, "exiftool -b -ThumbnailImage");
  same_bytes("ThumbnailImage", dng);
  const std::string dcraw = "dcraw_emu -h -w -W -Z -";
  versus("high-res (LibRaw)", rounds, dng, true, url, dcraw);
  std::printf("  %-22s ours %s JPEG (1920 px box), dcraw_emu %s PPM (half size); goal ours/theirs <= 1.05\n", "",
              jpeg_dims(url).c_str(), ppm_dims(dcraw + " " + q(dng)).c_str());

  std::printf("Canon R6 CR3 (%s):\n  LibRaw %s cannot decode it, so ours, like exiftool, gives the camera's preview\n",
              cr3.c_str(), libraw_version());
  versus("small", rounds, cr3, false, url, "exiftool -b -PreviewImage");
  same_bytes("PreviewImage", cr3);
  versus("high-res", rounds, cr3, true, url, "exiftool -b -PreviewImage");
  same_bytes("PreviewImage", cr3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // glibc's own malloc thresholds, not the program's fixed ones (common/malloc_thresholds): the
  // peer's decode beside ours takes blocks of several MiB afresh every round, which the fixed ones
  // map and fault in each time (libjpeg-turbo 1/8 took 89-92 ms under them against 61-71 ms);
  // ours was no slower under them (36-41 against 43-45 ms).
  std::vector<std::string> args(argv + 1, argv + argc);
  int rounds = 0;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--rounds") {
      rounds = std::atoi(args[i + 1].c_str());
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  const std::string what = args.empty() ? "" : args[0];
  auto arg = [&](size_t i, const char* fallback) { return args.size() > i ? args[i] : std::string(fallback); };
  if (what == "import")
    return bench_import(arg(1, "/dev/shm/lf-media2-card"), arg(2, "/var/tmp/lf-media2-bench"),
                        std::max(3, rounds ? rounds : 5));
  if (what == "first-preview" && args.size() == 4) return first_preview_child(args[1], args[2], args[3] == "readied");
  if (what == "preview-inside") {
    fs::create_directories(arg(1, "/var/tmp/lf-media2-preview"));
    return bench_jpeg_inside(arg(1, "/var/tmp/lf-media2-preview"), std::max(3, rounds ? rounds : 41));
  }
  if (what == "preview") return bench_preview(arg(1, "/var/tmp/lf-media2-preview"), std::max(3, rounds ? rounds : 11));
  std::fprintf(stderr,
               "usage: media2_bench import [card-in-/dev/shm] [destination-on-disk] [--rounds N]\n"
               "       media2_bench preview [scratch] [--rounds N]\n"
               "       media2_bench preview-inside [scratch] [--rounds N]   (the in-process JPEG rows of preview only)\n"
               "preview compares with djpeg, dcraw_emu and exiftool:\n"
               "  apt-get install libjpeg-turbo-progs libraw-bin libimage-exiftool-perl\n");
  return 2;
}
