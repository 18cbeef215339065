// Loopback video stream server against `python3 -m http.server` on the same file, one run:
// one full GET of the file and 1,000 random 1 MiB ranges, each request on a new connection.
//   stream_bench <file>            (bench/shell/run.sh makes a 1 GiB file and calls this)
// Python's server does not answer Range requests; for it the client reads the first 1 MiB of
// the whole-file answer and closes, the same bytes on the wire as a range.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "context/runtime.hpp"
#include "media/video_server.hpp"

extern char** environ;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::string enc(const std::string& raw) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    if (isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') out += static_cast<char>(c);
    else out += '%', out += hex[c >> 4], out += hex[c & 15];
  }
  return out;
}

// One request on a fresh connection; reads at most `limit` body bytes. Answers the body bytes read.
uint64_t fetch(uint16_t port, const std::string& target, const std::string& extra, uint64_t limit) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
                          "Connection: close\r\n\r\n";
  asio::write(s, asio::buffer(req));
  asio::streambuf buf;
  const size_t head = asio::read_until(s, buf, "\r\n\r\n");
  buf.consume(head);
  uint64_t got = buf.size();
  static thread_local std::vector<char> chunk(1 << 20);
  boost::system::error_code ec;
  while (got < limit) {
    const size_t n = s.read_some(asio::buffer(chunk.data(), std::min<uint64_t>(chunk.size(), limit - got)), ec);
    if (ec) break;
    got += n;
  }
  return std::min(got, limit);
}

struct Figures {
  double full_s = 0;
  uint64_t full_bytes = 0;
  double ranges_s = 0;
};

Figures measure(uint16_t port, const std::string& full_target, const std::function<std::string(uint64_t)>& range_target,
                bool ranges_supported, uint64_t size) {
  Figures f;
  auto t0 = Clock::now();
  f.full_bytes = fetch(port, full_target, "", UINT64_MAX);
  f.full_s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::mt19937_64 rng(42);
  const uint64_t mib = 1 << 20;
  t0 = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t first = rng() % (size - mib);
    const std::string range =
        ranges_supported ? "Range: bytes=" + std::to_string(first) + "-" + std::to_string(first + mib - 1) + "\r\n" : "";
    if (fetch(port, range_target(first), range, mib) != mib) std::cerr << "short range read\n";
  }
  f.ranges_s = std::chrono::duration<double>(Clock::now() - t0).count();
  return f;
}

long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: stream_bench <file ending in .mp4>\n";
    return 2;
  }
  const std::string file = argv[1];
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    std::perror(file.c_str());
    return 1;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::string dir = file.substr(0, file.rfind('/'));
  const std::string name = file.substr(file.rfind('/') + 1);

  // Warm the page cache so both servers read from memory.
  { std::ifstream in(file, std::ios::binary); std::vector<char> b(1 << 20); while (in.read(b.data(), b.size())) {} }

  lf::Runtime runtime(4, 4);
  auto server = lf::media::start_server(runtime, {});
  if (!server) {
    std::cerr << server.error() << "\n";
    return 1;
  }
  const long rss_before = peak_rss_kib();
  const std::string ours = "/stream?path=" + enc(file) + "&token=" + server->token;
  const Figures a = measure(server->port, ours, [&](uint64_t) { return ours; }, true, size);
  const long rss_after = peak_rss_kib();

  // python3 -m http.server on a free port of its own, same folder.
  int pipefd[2];
  if (pipe(pipefd) != 0) return 1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const char* pargv[] = {"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                         dir.c_str(), nullptr};
  pid_t py = 0;
  if (posix_spawn(&py, pargv[0], &fa, nullptr, const_cast<char**>(pargv), environ) != 0) return 1;
  close(pipefd[1]);
  std::string banner;
  char c;
  while (read(pipefd[0], &c, 1) == 1 && c != '\n') banner += c;
  const auto p = banner.find(" port ");
  const uint16_t pyport = p == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(banner.substr(p + 6)));
  if (!pyport) {
    std::cerr << "python3 -m http.server did not start: " << banner << "\n";
    return 1;
  }
  const std::string theirs = "/" + enc(name);
  const Figures b = measure(pyport, theirs, [&](uint64_t) { return theirs; }, false, size);
  kill(py, SIGTERM);
  waitpid(py, nullptr, 0);

  const double mb = static_cast<double>(size) / 1e6;
  std::printf("file: %.0f MB (%s)\n", mb, file.c_str());
  std::printf("%-34s %12s %12s %8s\n", "", "lumenfold", "http.server", "ratio");
  std::printf("%-34s %10.2f s %10.2f s %7.2fx\n", "one full GET", a.full_s, b.full_s, b.full_s / a.full_s);
  std::printf("%-34s %8.0f MB/s %8.0f MB/s\n", "  throughput", static_cast<double>(a.full_bytes) / 1e6 / a.full_s,
              static_cast<double>(b.full_bytes) / 1e6 / b.full_s);
  std::printf("%-34s %10.2f s %10.2f s %7.2fx\n", "1,000 random 1 MiB ranges", a.ranges_s, b.ranges_s,
              b.ranges_s / a.ranges_s);
  std::printf("%-34s %8.2f ms %8.2f ms\n", "  per range", a.ranges_s, b.ranges_s);
  std::printf("peak memory of this process (server + client): %ld KiB before, %ld KiB after\n", rss_before, rss_after);
  std::printf("(ratio > 1: lumenfold is faster; http.server ignores Range, so its ranges are the first MiB of a "
              "whole-file answer)\n");
  return 0;
}
