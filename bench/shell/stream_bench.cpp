// Loopback video stream server against nginx (sendfile on) serving the same file, in
// interleaved rounds: one full GET of the file and 1,000 random 1 MiB ranges, each request on
// a new connection. Prints the medians of both, their ratio, and a check of every byte.
//   stream_bench <file ending in .mp4> [rounds]   (bench/shell/run.sh makes a 1 GiB file)
// Needs nginx: apt-get install nginx-light
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "context/runtime.hpp"
#include "media/video_server.hpp"

// Measures two servers through one blocking client: the program's own server runs inside this
// process, nginx runs as a child. main maps the file into g_file, starts both servers, runs one
// checked pass, then collects a time per server and round and prints medians. Each request goes
// through fetch(), which full_get() and ranges() wrap with a clock, so connecting and closing are
// part of the measured time. g_file must be set before a checked fetch, and nginx must be reaped
// before its work directory is deleted. Errors found by the helpers end the process through
// fail(), so no figures are printed from a failed run.
extern char** environ;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr int kRanges = 1000;

// Percent-encodes a path for the request target, leaving '/' as it is so the directories stay
// readable. A space (0x20) becomes "%20". The loop variable is unsigned so that bytes from 0x80 up
// are valid for isalnum() and give a hex index of 0 to 15.
std::string enc(const std::string& raw) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    if (isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') out += static_cast<char>(c);
    else out += '%', out += hex[c >> 4], out += hex[c & 15];
  }
  return out;
}

struct Target {
  const char* name;
  uint16_t port;
  std::string path;  // request target
};

// The file as mapped, to compare what arrived with.
const unsigned char* g_file = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "stream_bench: " << what << "\n";
  std::exit(1);
}

// One GET on a fresh connection, for bytes [first, first + count) (count == size: no Range).
// Reads the whole answer; with `check`, compares every body byte with the file.
void fetch(const Target& t, uint64_t first, uint64_t count, uint64_t size, bool check) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(t.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail(std::string(t.name) + ": connect failed");
  std::string req = "GET " + t.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(t.port) + "\r\n";
  // A range as long as the file would be sent as a plain GET and expect 200; main's minimum file
  // size keeps the 1 MiB ranges clear of that.
  const bool ranged = count != size;
  // Both ends of an HTTP byte range are inclusive, hence the - 1: first 0 and count 1048576 give
  // "bytes=0-1048575".
  if (ranged) req += "Range: bytes=" + std::to_string(first) + "-" + std::to_string(first + count - 1) + "\r\n";
  req += "Connection: close\r\n\r\n";
  // A short send counts as failure, and MSG_NOSIGNAL turns a closed peer into an error return
  // instead of a SIGPIPE that would kill the process.
  if (::send(s, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
    fail(std::string(t.name) + ": send failed");
  // Kept between calls so the timed requests don't each allocate and zero 4 MiB. The answer head
  // has to fit in it: once the buffer is full, recv is asked for 0 bytes, returns 0 and the loop
  // below fails.
  static thread_local std::vector<char> buf(4 * kMiB);
  size_t have = 0, head_end = std::string::npos;
  while (head_end == std::string::npos) {
    const ssize_t n = ::recv(s, buf.data() + have, buf.size() - have, 0);
    if (n <= 0) fail(std::string(t.name) + ": no answer head");
    have += static_cast<size_t>(n);
    const std::string_view seen(buf.data(), have);
    head_end = seen.find("\r\n\r\n");
  }
  const std::string head(buf.data(), head_end);
  const char* want_status = ranged ? " 206 " : " 200 ";
  if (head.find(want_status) == std::string::npos) fail(std::string(t.name) + ": unexpected answer: " + head);
  if (ranged) {
    const std::string cr = "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/" +
                           std::to_string(size);
    if (head.find(cr) == std::string::npos) fail(std::string(t.name) + ": wrong Content-Range: " + head);
  }
  // Body bytes that came in together with the head. With head_end 200 and have 1004, the 4 bytes
  // of the blank line are skipped and got starts at 800.
  uint64_t got = have - (head_end + 4);
  if (check && got && std::memcmp(buf.data() + head_end + 4, g_file + first, got) != 0)
    fail(std::string(t.name) + ": wrong bytes");
  // The request asked for "Connection: close", so the end of the stream marks the end of the body;
  // Content-Length is not read.
  for (;;) {
    const ssize_t n = ::recv(s, buf.data(), buf.size(), 0);
    if (n < 0) fail(std::string(t.name) + ": receive failed");
    if (n == 0) break;
    // Has to come before the memcmp, which could otherwise read past the end of the mapped file.
    if (got + static_cast<uint64_t>(n) > count) fail(std::string(t.name) + ": more bytes than asked for");
    if (check && std::memcmp(buf.data(), g_file + first + got, static_cast<size_t>(n)) != 0)
      fail(std::string(t.name) + ": wrong bytes");
    got += static_cast<uint64_t>(n);
  }
  ::close(s);
  if (got != count) fail(std::string(t.name) + ": " + std::to_string(got) + " bytes instead of " + std::to_string(count));
}

// The same seed gives the same offsets, so both servers can be asked for identical ranges. Needs
// size > kMiB. The modulo keeps each range inside the file: for 3 MiB the largest start is
// 2097151, and that range ends at byte 3145726, within the last index 3145727.
std::vector<uint64_t> range_starts(uint64_t size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> v(kRanges);
  for (auto& x : v) x = rng() % (size - kMiB);
  return v;
}

double full_get(const Target& t, uint64_t size, bool check = false) {
  const auto t0 = Clock::now();
  fetch(t, 0, size, size, check);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double ranges(const Target& t, const std::vector<uint64_t>& starts, uint64_t size, bool check = false) {
  const auto t0 = Clock::now();
  for (uint64_t first : starts) fetch(t, first, kMiB, size, check);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's order alone. Five values give v[2], four give the
// mean of v[1] and v[2]. The vector must not be empty, which main ensures by running at least one
// round.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Binding to port 0 makes the kernel choose a port, and getsockname() reads it back. The socket is
// closed so that nginx can bind the number.
uint16_t free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool port_open(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// nginx in the foreground with one worker, serving `dir` with sendfile on 127.0.0.1:port.
pid_t start_nginx(const std::string& dir, uint16_t port, const std::string& work) {
  const std::string conf = work + "/nginx.conf";
  std::ofstream(conf) << "daemon off;\nworker_processes 1;\npid " << work << "/nginx.pid;\nerror_log " << work
                      << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
                      << "  sendfile on;\n  tcp_nopush on;\n  client_body_temp_path " << work << ";\n"
                      << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << dir
                      << ";\n    location / { }\n  }\n}\n";
  const std::string elog = work + "/error.log";
  const char* argv[] = {"nginx", "-p", work.c_str(), "-e", elog.c_str(), "-c", conf.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    fail("nginx is not installed (apt-get install nginx-light)");
  // Waits up to about 4 s (200 tries, 20 ms apart) until nginx accepts connections, since spawning
  // returns before it listens. "daemon off" keeps the spawned pid the one that main signals and
  // waits for.
  for (int i = 0; i < 200 && !port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!port_open(port)) fail("nginx did not start; see " + elog);
  return pid;
}

// Anonymous memory only: the mapped file (the bytes check) would count in the whole RSS.
long anon_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The prefix "RssAnon:" is 8 characters long; stol skips the blanks after it and stops at the
  // unit. The result is -1 if no such line exists.
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: stream_bench <file ending in .mp4> [rounds, default 5]\n"
                 "needs nginx on PATH: apt-get install nginx-light\n";
    return 2;
  }
  const std::string file = argv[1];
  // Text that atoi can't read gives 0, which is raised to one round.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(file.c_str());
    return 1;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Keeps size - kMiB above zero for range_starts() and makes a 1 MiB request always shorter than
  // the file.
  if (size < 2 * kMiB) fail("the file must be larger than 2 MiB");
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) fail("mmap failed");
  g_file = static_cast<const unsigned char*>(map);
  ::madvise(map, size, MADV_WILLNEED);  // the page cache holds the file for both servers
  const std::string dir = file.substr(0, file.rfind('/'));
  const std::string name = file.substr(file.rfind('/') + 1);

  lf::Runtime runtime(4, 4);
  auto server = lf::media::start_server(runtime, {});
  if (!server) fail(server.error());
  // mkdtemp() replaces the XXXXXX in place, so work holds the real directory name afterwards.
  std::string work = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/lf-nginx-XXXXXX");
  if (!::mkdtemp(work.data())) fail("mkdtemp failed");
  const uint16_t nport = free_port();
  const pid_t nginx = start_nginx(dir, nport, work);

  // This server is given the encoded file path as a query parameter along with its token, while
  // nginx gets only the name, relative to its root.
  const Target ours{"lumenfold", server->port, "/stream?path=" + enc(file) + "&token=" + server->token};
  const Target theirs{"nginx", nport, "/" + enc(name)};

  // Every byte of one full GET and of one set of ranges, compared with the file (not timed).
  for (const Target* t : {&ours, &theirs}) {
    full_get(*t, size, true);
    ranges(*t, range_starts(size, 1), size, true);
  }
  // Read after the checked pass, so the client's 4 MiB buffer is already counted and doesn't show
  // up as growth during the rounds.
  const long rss_before = anon_rss_kib();

  std::vector<double> our_full, their_full, our_ranges, their_ranges;
  for (int r = 0; r < rounds; ++r) {
    // New offsets each round, but the same ones for both servers within it.
    const auto starts = range_starts(size, 100 + r);
    // Each round the other server goes first.
    const Target* order[2] = {&ours, &theirs};
    if (r % 2) std::swap(order[0], order[1]);
    // Times are filed by which target was fetched, not by position, so swapping the order can't
    // mix up the two vectors.
    for (const Target* t : order) (t == &ours ? our_full : their_full).push_back(full_get(*t, size));
    for (const Target* t : order) (t == &ours ? our_ranges : their_ranges).push_back(ranges(*t, starts, size));
  }
  const long rss_after = anon_rss_kib();
  // SIGQUIT asks nginx to finish gracefully; waiting for it means it no longer uses the work
  // directory when that is removed.
  kill(nginx, SIGQUIT);
  waitpid(nginx, nullptr, 0);
  std::string rm = "rm -rf '" + work + "'";
  if (std::system(rm.c_str()) != 0) std::cerr << "could not remove " << work << "\n";

  const double mb = static_cast<double>(size) / 1e6;
  const double of = median(our_full), tf = median(their_full), orr = median(our_ranges), tr = median(their_ranges);
  std::printf("file: %.0f MB (%s), %d interleaved rounds, medians; each request on a new connection\n", mb,
              file.c_str(), rounds);
  std::printf("%-30s %12s %12s %8s\n", "", "lumenfold", "nginx", "ratio");
  // Nginx's time is divided by ours: 0.5 s here against 0.6 s for nginx prints 1.20x.
  std::printf("%-30s %10.3f s %10.3f s %7.2fx\n", "one full GET", of, tf, tf / of);
  std::printf("%-30s %7.0f MB/s %7.0f MB/s\n", "  throughput", mb / of, mb / tf);
  std::printf("%-30s %10.3f s %10.3f s %7.2fx\n", "1,000 random 1 MiB ranges", orr, tr, tr / orr);
  // The totals are printed unchanged because seconds per 1,000 requests equal milliseconds per
  // request: 0.750 s is 0.750 ms each. This holds only while kRanges is 1000.
  std::printf("%-30s %9.3f ms %9.3f ms\n", "  per range", orr, tr);
  // Needs no condition, as a failed check in fetch() would have ended the process before this
  // point.
  std::printf("bytes: every byte of a full GET and of 1,000 ranges from each server matched the file; every timed "
              "answer had its status, Content-Range and exact length\n");
  std::printf("anonymous memory of this process (server + client): %ld KiB before the rounds, %ld KiB after\n",
              rss_before, rss_after);
  std::printf("(ratio = nginx time / lumenfold time: >= 1.00 means lumenfold is as fast or faster)\n");
  return 0;
}
