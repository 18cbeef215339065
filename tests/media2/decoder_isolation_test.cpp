// Damaged and oversized files against the preview path: every answer is a picture or an error,
// the program stays up, a lost worker is replaced, and a worker's memory stays bounded.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include "common/json_util.hpp"
#include "media/decoder_pool.hpp"
#include "media/preview.hpp"
#include "media2_support.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace lf::test;
using namespace lf::test::media2;
using lf::Json;

namespace {

// The file's bytes with the frame header's size set to w x h (the first SOF marker).
std::string with_frame_size(std::string jpeg, int w, int h) {
  size_t i = 2;
  while (i + 9 < jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
    const unsigned char m = static_cast<unsigned char>(jpeg[i + 1]);
    const size_t len = size_t(static_cast<unsigned char>(jpeg[i + 2])) << 8 | static_cast<unsigned char>(jpeg[i + 3]);
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      jpeg[i + 5] = static_cast<char>(h >> 8), jpeg[i + 6] = static_cast<char>(h & 0xFF);
      jpeg[i + 7] = static_cast<char>(w >> 8), jpeg[i + 8] = static_cast<char>(w & 0xFF);
      return jpeg;
    }
    i += 2 + len;
  }
  ADD_FAILURE() << "no frame header at " << i << " of " << jpeg.size();
  return jpeg;
}

// Sides from 1 to the largest a frame header holds, the narrow ones every shrink boundary meets.
std::vector<int> sides() {
  return {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 299, 300, 301, 1199, 1200, 2000, 9999, 20000, 65500, 65535};
}

// Runs every preview in one program and checks that it answered each with a picture or an
// error, and lived to the end.
void expect_each_answered(const std::vector<std::string>& paths, bool high_res) {
  std::vector<std::string> args;
  for (const auto& p : paths) {
    args.push_back("get_image_preview");
    args.push_back(Json({{"path", p}, {"highRes", high_res}}).dump());
  }
  auto r = invoke(args);
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "the program ended with " << r.status << "\n" << r.err;
  size_t answers = 0;
  for (const auto& line : r.lines()) {
    if (line.rfind("ERR ", 0) == 0) {
      ++answers;
      continue;
    }
    if (line.rfind("\"data:image/jpeg;base64,", 0) != 0) continue;
    ++answers;
    const std::string jpeg = decode_jpeg_data_url(Json::parse(line).get<std::string>());
    auto size = jpeg_size(jpeg);
    EXPECT_TRUE(size && size->first >= 1 && size->second >= 1);
  }
  EXPECT_EQ(answers, paths.size());
}

TEST(DecoderIsolation, ShrinkNeverLeavesASideOfZero) {
  std::mt19937 gen(7);
  std::vector<int> all = sides();
  for (int i = 0; i < 200; ++i) all.push_back(1 + static_cast<int>(gen() % 65535));
  for (int w : all)
    for (int h : all)
      for (int box : {300, 1200}) {
        const int s = lf::media::jpeg_decode_shrink(w, h, box);
        ASSERT_GE(w / s, 1) << w << "x" << h;
        ASSERT_GE(h / s, 1) << w << "x" << h;
        const auto [tw, th] = lf::media::fit_box(w, h, box);
        if (s > 1) {
          ASSERT_GE((w + s - 1) / s, tw);
          ASSERT_GE((h + s - 1) / s, th);
        }
      }
}

// In this very process: the narrow frames that made libvips abort decode to a picture or an error.
TEST(DecoderIsolation, NarrowFramesDecodeInProcess) {
  TempDir t;
  const std::string src = read_file(fixture("camera/Canon.jpg"));
  const std::string full = read_file(fixture("camera/Sony.jpg"));
  int n = 0;
  for (int w : sides())
    for (int h : sides()) {
      if (w > 30 && h > 30 && w != 65500) continue;  // the narrow and the extreme are what matter
      const std::string path = t / ("f" + std::to_string(n++) + ".jpg");
      write_file(path, with_frame_size(n % 2 ? src : full, w, h));
      for (bool high : {false, true}) {
        auto r = lf::media::decode_preview(path, high);
        if (r) {
          EXPECT_TRUE(jpeg_size(*r).has_value()) << w << "x" << h;
        }
      }
    }
  EXPECT_GT(n, 100);
}

// Patched frame sizes, truncations at many offsets (some closed with FF D9) and random byte
// flips of real camera files, all through the program's preview command.
TEST(DecoderIsolation, DamagedFilesAnswerAndTheProgramLives) {
  TempDir t;
  std::vector<std::string> paths;
  std::mt19937_64 gen(80);
  const std::string canon = read_file(fixture("camera/Canon.jpg"));
  for (int w : {1, 2, 3, 9, 2000, 10000, 20000, 65500})
    for (int h : {1, 3, 8, 65500}) {
      paths.push_back(t / ("size_" + std::to_string(w) + "x" + std::to_string(h) + ".jpg"));
      write_file(paths.back(), with_frame_size(canon, w, h));
    }
  const std::string narrow = with_frame_size(read_file(fixture("camera/starfish.jpg")), 2000, 1);
  for (const char* name : {"camera/starfish.jpg", "camera/Sony.jpg", "camera/CanonRaw.cr2", "camera/Nikon.nef",
                           "camera/DNG.dng", "camera/CanonRaw.cr3"}) {
    const std::string bytes = read_file(fixture(name));
    const std::string ext = fs::path(name).extension().string();
    for (int k = 1; k <= 12; ++k) {
      const size_t at = bytes.size() * static_cast<size_t>(k) / 13;
      paths.push_back(t / ("cut_" + std::to_string(paths.size()) + ext));
      write_file(paths.back(), bytes.substr(0, at) + (k % 2 ? std::string("\xFF\xD9") : std::string()));
    }
    for (int k = 0; k < 12; ++k) {
      std::string flipped = bytes;
      for (int f = 0; f < 1 + k * 4; ++f) flipped[gen() % flipped.size()] ^= static_cast<char>(1 + gen() % 255);
      paths.push_back(t / ("flip_" + std::to_string(paths.size()) + ext));
      write_file(paths.back(), flipped);
    }
  }
  for (size_t cut : {size_t(400), narrow.size() / 3, narrow.size() / 2}) {
    paths.push_back(t / ("narrow_cut_" + std::to_string(cut) + ".jpg"));
    write_file(paths.back(), narrow.substr(0, cut) + "\xFF\xD9");
  }
  paths.push_back(fixture("camera/Canon.jpg"));  // a good one last: the workers still answer
  expect_each_answered(paths, false);
  expect_each_answered(paths, true);
}

// A picture large enough that its decode takes a while, written by libvips.
void write_large_png(const std::string& path) {
  ASSERT_EQ(VIPS_INIT("test"), 0);
  VipsImage* noise = nullptr;
  VipsImage* img = nullptr;
  ASSERT_EQ(vips_gaussnoise(&noise, 6000, 6000, nullptr), 0);
  ASSERT_EQ(vips_cast_uchar(noise, &img, nullptr), 0);
  ASSERT_EQ(vips_pngsave(img, path.c_str(), "compression", 1, nullptr), 0) << vips_error_buffer();
  g_object_unref(img);
  g_object_unref(noise);
}

uint64_t read_bytes_of(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

bool is_zombie(pid_t pid) {
  return read_file("/proc/" + std::to_string(pid) + "/status").find("State:\tZ") != std::string::npos;
}

TEST(DecoderIsolation, AWorkerKilledMidRequestIsReplaced) {
  TempDir t;
  const std::string big = t / "big.png";
  write_large_png(big);
  const std::string good = fixture("camera/Canon.jpg");
  ASSERT_TRUE(lf::media::get_image_preview(good, false)) << "the decoder starts";
  const auto before = lf::media::decoder_pids();
  ASSERT_FALSE(before.empty());
  std::vector<uint64_t> idle_reads;
  for (pid_t pid : before) idle_reads.push_back(read_bytes_of(pid));

  pid_t killed = -1;
  std::thread killer([&] {
    // The worker that starts reading the big file is inside that request.
    wait_until(
        [&] {
          for (size_t i = 0; i < before.size(); ++i)
            if (read_bytes_of(before[i]) > idle_reads[i] + (1u << 20)) return (killed = before[i]) > 0;
          return false;
        },
        std::chrono::milliseconds(30000), std::chrono::milliseconds(1));
    if (killed > 0) ::kill(killed, SIGKILL);
  });
  auto lost = lf::media::get_image_preview(big, true);
  killer.join();
  ASSERT_GT(killed, 0) << "no worker read the file";
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), lf::media::kDamagedFileText);

  auto next = lf::media::get_image_preview(good, false);
  ASSERT_TRUE(next) << next.error();
  const auto after = lf::media::decoder_pids();
  EXPECT_EQ(std::count(after.begin(), after.end(), killed), 0);

  // Killed while idle: the next previews find other workers all the same.
  for (pid_t pid : after) ::kill(pid, SIGKILL);
  for (pid_t pid : after) ASSERT_TRUE(wait_until([&] { return is_zombie(pid); }, std::chrono::milliseconds(10000)));
  for (bool high : {false, true}) {
    auto again = lf::media::get_image_preview(good, high);
    ASSERT_TRUE(again) << again.error();
  }
}

// Killed while idle and asked at once, before the kernel has closed their end: a request no
// worker took is not the file's doing, so each of these previews still comes, round after round.
TEST(DecoderIsolation, WorkersKilledJustBeforeARequestCostNoPreview) {
  const std::string good = fixture("camera/Canon.jpg");
  ASSERT_TRUE(lf::media::get_image_preview(good, false)) << "the decoder starts";
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto workers = lf::media::decoder_pids();
    ASSERT_FALSE(workers.empty());
    for (pid_t pid : workers) ::kill(pid, SIGKILL);
    auto shown = lf::media::get_image_preview(good, round % 2 == 1);
    ASSERT_TRUE(shown) << shown.error();
  }
}

// One frame of the worker's protocol: its length (4 bytes, little-endian), then its bytes.
bool send_frame(int fd, const std::string& body) {
  std::string f(4, '\0');
  for (int i = 0; i < 4; ++i) f[static_cast<size_t>(i)] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  f += body;
  return ::write(fd, f.data(), f.size()) == static_cast<ssize_t>(f.size());
}
std::optional<std::string> next_frame(int fd) {
  auto exact = [fd](char* p, size_t n) {
    for (ssize_t r; n > 0; p += r, n -= static_cast<size_t>(r))
      if ((r = ::read(fd, p, n)) <= 0) return false;
    return true;
  };
  unsigned char len[4];
  if (!exact(reinterpret_cast<char*>(len), 4)) return std::nullopt;
  std::string body(uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24, '\0');
  if (!exact(body.data(), body.size())) return std::nullopt;
  return body;
}

// The worker marks a request taken only when asked to: a program started before an upgrade,
// which never asks, still reads the answer as the first frame.
TEST(DecoderIsolation, AWorkerMarksARequestTakenOnlyWhenAsked) {
  auto program = lf::media::decoder_program();
  ASSERT_TRUE(program) << program.error();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pair[1], 3);
    ::execl(program->c_str(), program->c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pair[1]);
  const int fd = pair[0];
  EXPECT_EQ(next_frame(fd), std::string()) << "the ready frame";
  const std::string good = fixture("camera/Canon.jpg");
  for (const bool asked : {false, true, false}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    ASSERT_TRUE(send_frame(fd, std::string(1, asked ? '\x80' : '\0') + good));
    if (asked) {
      EXPECT_EQ(next_frame(fd), std::string()) << "the mark";
    }
    auto answer = next_frame(fd);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->empty());
    EXPECT_EQ((*answer)[0], '\0') << "a picture";
  }
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

uint64_t peak_rss_kib(pid_t pid) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(st, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// Sparse RAW files of 1.5 GB and more (a real camera file's head, holes after it): each preview
// answers, and the worker that made it never held more than the bound.
TEST(DecoderIsolation, HugeRawFilesStayWithinTheMemoryBound) {
  TempDir t;
  std::vector<std::string> paths;
  const std::vector<std::pair<const char*, const char*>> heads = {
      {"camera/Nikon.nef", ".NEF"}, {"camera/DNG.dng", ".DNG"}, {"camera/CanonRaw.cr2", ".CR2"},
      {"camera/CanonRaw.cr3", ".CR3"}, {"camera/Nikon.nef", ".ARW"}};
  for (uint64_t size : {300ull << 20, 1536ull << 20, 4ull << 30, 17ull << 30})
    for (const auto& [name, ext] : heads) {
      paths.push_back(t / ("big_" + std::to_string(size >> 20) + "_" + std::to_string(paths.size()) + ext));
      write_file(paths.back(), read_file(fixture(name)));
      fs::resize_file(paths.back(), size);
    }
  for (const auto& p : paths)
    for (bool high : {false, true}) {
      auto r = lf::media::get_image_preview(p, high);
      if (r) {
        EXPECT_EQ(r->rfind("data:image/jpeg;base64,", 0), 0u);
      }
      for (pid_t pid : lf::media::decoder_pids())
        EXPECT_LE(peak_rss_kib(pid), 400u * 1024) << p;
    }
}

}  // namespace

namespace {

// A camera's ordinary RAW (24 MP, no preview inside, so LibRaw decodes it) fits the bound.
TEST(DecoderIsolation, A24MegapixelRawDecodesWithinTheBound) {
  TempDir t;
  const std::string dng = t / "IMG_0001.DNG";
  write_file(dng, tiny_dng(6000, 4000));
  for (bool high : {false, true}) {
    auto r = lf::media::get_image_preview(dng, high);
    ASSERT_TRUE(r) << r.error();
    auto size = jpeg_size(decode_jpeg_data_url(*r));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, high ? 1920 : 600);
  }
  for (pid_t pid : lf::media::decoder_pids()) EXPECT_LE(peak_rss_kib(pid), 400u * 1024);
}

}  // namespace

namespace {

// A decode that never ends (a FIFO with no writer, handed to the worker past the command's own
// check) is killed at the deadline; the next preview gets a fresh worker.
TEST(DecoderIsolation, AStuckDecodeEndsAtTheDeadline) {
  TempDir t;
  const std::string fifo = t / "stuck.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  auto r = lf::media::preview_in_worker(fifo, false);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.is(lf::ErrKind::timeout));
  EXPECT_EQ(r.error(), lf::media::kDamagedFileText);
  EXPECT_GE(took, lf::media::kDecoderDeadline);
  EXPECT_LT(took, lf::media::kDecoderDeadline + scaled(std::chrono::milliseconds(10000)));
  auto next = lf::media::get_image_preview(fixture("camera/Canon.jpg"), false);
  EXPECT_TRUE(next) << next.error();
}

}  // namespace
