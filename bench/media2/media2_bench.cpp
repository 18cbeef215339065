// Benchmarks of the import copy and the previews, run by hand:
//   cmake --build build --target media2_bench
//   build/media2_bench import [card-dir-in-/dev/shm] [destination-dir-on-disk]
//   build/media2_bench preview [scratch-dir]
// Each prints our figure beside an outside tool's (or the slower route's) from the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips.h>

#include "media/import.hpp"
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

// A mixed card of about 2 GB after a shoot: 60 x 25 MiB raw files, 600 x 300 KB JPEGs and
// 6 x 50 MiB clips.
void make_card(const std::string& root) {
  if (fs::exists(root + "/.complete-2g")) return;
  fs::remove_all(root);
  fs::create_directories(root + "/DCIM/100CANON");
  fs::create_directories(root + "/PRIVATE/M4ROOT/CLIP");
  std::mt19937_64 gen(42);
  char name[64];
  for (int i = 0; i < 60; ++i) {
    std::snprintf(name, sizeof name, "/DCIM/100CANON/IMG_%04d.CR3", i);
    write_random(root + name, 25u << 20, gen);
  }
  for (int i = 0; i < 600; ++i) {
    std::snprintf(name, sizeof name, "/DCIM/100CANON/IMG_%04d.JPG", 1000 + i);
    write_random(root + name, 300000, gen);
  }
  for (int i = 0; i < 6; ++i) {
    std::snprintf(name, sizeof name, "/PRIVATE/M4ROOT/CLIP/C%04d.MP4", i);
    write_random(root + name, 50u << 20, gen);
  }
  std::ofstream(root + "/.complete-2g") << "";
}

// copy_media (every file flushed before it takes its name, then the file system) against
// `cp -r && sync` on the same card and disk, in turns; the ratio is cp's time over ours.
int bench_import(const std::string& card, const std::string& dest_root) {
  make_card(card);
  const uint64_t total = lf::media::get_dir_size(card);
  std::printf("card: %s, %.2f GB; destination under %s\n", card.c_str(), total / 1e9, dest_root.c_str());
  fs::create_directories(dest_root);
  const std::string cp_dst = dest_root + "/cp", our_dst = dest_root + "/ours";
  auto run_cp = [&] {
    fs::remove_all(cp_dst);
    sh("sync");
    const double secs = timed_shell("cp -r '" + card + "' '" + cp_dst + "' && sync");
    fs::remove_all(cp_dst);
    return secs;
  };
  auto run_ours = [&] {
    fs::remove_all(our_dst);
    sh("sync");
    const auto t = Clock::now();
    auto status = lf::media::copy_media({card}, our_dst, [](const lf::Json&) {});
    const double secs = seconds_since(t);
    if (!status) std::fprintf(stderr, "copy_media failed: %s\n", status.error().c_str());
    fs::remove_all(our_dst);
    return secs;
  };
  constexpr int kRounds = 5;
  std::vector<double> cps, ours, ratios;
  for (int round = 0; round < kRounds; ++round) {
    double cp = 0, us = 0;
    if (round % 2 == 0) {
      cp = run_cp();
      us = run_ours();
    } else {
      us = run_ours();
      cp = run_cp();
    }
    cps.push_back(cp);
    ours.push_back(us);
    ratios.push_back(cp / us);
    std::printf("round %d: cp -r && sync %.2f s, copy_media %.2f s, ratio %.2f\n", round + 1, cp, us, cp / us);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  sh("sync");
  std::printf("\nmedian: cp -r && sync %.2f s (%.0f MB/s), copy_media %.2f s (%.0f MB/s)\n", median(cps),
              total / 1e6 / median(cps), median(ours), total / 1e6 / median(ours));
  std::printf("median ratio (cp -r && sync) / copy_media: %.2f x (goal >= 1.00)\n", median(ratios));
  return 0;
}

template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto s = Clock::now();
    f();
    t.push_back(seconds_since(s) * 1000);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// libjpeg-turbo's own scaled decode to 1/8, the floor for any JPEG preview route.
void turbo_scaled_decode(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  std::vector<unsigned char> row(cinfo.output_width * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    unsigned char* p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

long rss_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int bench_preview(const std::string& scratch) {
  fs::create_directories(scratch);
  const std::string jpeg = lf::test::fixture("camera/sony-alpha-6000.jpg");
  const std::string jpeg_bytes = lf::test::read_file(jpeg);
  if (jpeg_bytes.empty()) {
    std::fprintf(stderr, "missing fixture %s\n", jpeg.c_str());
    return 1;
  }
  (void)lf::media::get_image_preview(jpeg, false);  // warm up libraries and the page cache

  std::printf("24-megapixel JPEG (%s):\n", jpeg.c_str());
  const double small = median_ms(15, [&] { (void)lf::media::get_image_preview(jpeg, false); });
  const double large = median_ms(15, [&] { (void)lf::media::get_image_preview(jpeg, true); });
  const double turbo = median_ms(15, [&] { turbo_scaled_decode(jpeg_bytes); });
  const double magick = median_ms(5, [&] {
    sh("convert '" + jpeg + "' -thumbnail 300x300 -quality 75 '" + scratch + "/magick.jpg'");
  });
  std::printf("  get_image_preview small %.1f ms, high-res %.1f ms (goal < 150 ms)\n", small, large);
  std::printf("  libjpeg-turbo 1/8 decode alone %.1f ms; ImageMagick -thumbnail %.1f ms; ratio magick/ours %.1f\n",
              turbo, magick, magick / small);

  // A 24-megapixel DNG holding a 1616 x 1080 preview, as a camera writes it.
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
  std::printf("RAW (%s, %.0f MB):\n", dng.c_str(), fs::file_size(dng) / 1e6);
  const double embedded = median_ms(15, [&] { (void)lf::media::get_image_preview(dng, false); });
  const double half = median_ms(3, [&] { (void)lf::media::get_image_preview(dng, true); });
  std::printf("  small preview (embedded JPEG) %.1f ms, half-size LibRaw decode %.1f ms, ratio %.1f (goal >= 10)\n",
              embedded, half, half / embedded);

  // Many requests at once: the preview slots bound the decodes running, so memory stays flat.
  auto burst = [&](int n) {
    reset_peak();
    const long before = rss_kb("VmRSS:");
    std::vector<std::thread> threads;
    const auto t = Clock::now();
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] { (void)lf::media::get_image_preview(i % 4 == 0 ? dng : jpeg, i % 8 == 0); });
    for (auto& th : threads) th.join();
    std::printf("  %3d concurrent previews: %.2f s, RSS before %ld MB, peak %ld MB\n", n, seconds_since(t),
                before / 1024, rss_kb("VmHWM:") / 1024);
  };
  std::printf("concurrent requests (a quarter of them the DNG, an eighth high-res):\n");
  for (int n : {8, 32, 200}) burst(n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "import")
    return bench_import(argc > 2 ? argv[2] : "/dev/shm/lf-media2-card", argc > 3 ? argv[3] : "/var/tmp/lf-media2-bench");
  if (what == "preview") return bench_preview(argc > 2 ? argv[2] : "/var/tmp/lf-media2-preview");
  std::fprintf(stderr, "usage: media2_bench import [card] [dest] | preview [scratch]\n");
  return 2;
}
