/*
 * Gives the tests what they need from the system: temporary folders, whole-file reads and writes,
 * stretchable time bounds, child processes, JSON posts and free ports. Children come in two kinds.
 * run_program collects all output and waits for the end, while start_announcing returns after the
 * first output line and leaves the process running until stop_program is called with its pid.
 */
#include "support/test_support.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <utility>
#include <stdexcept>
#include <thread>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lf::test {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/lf-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // A destructor must not throw, so the calls below report through ec and cleanup is best effort.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, and so would the permission change. Skipping links keeps it from
    // reaching a folder outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // The iterator yields only what lies below path_, so the top folder needs its own call.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that can't be opened reads as an empty string; use exists where the difference matters.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link exists. An error, such as a parent
  // folder that can't be searched, counts as not existing.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

std::vector<std::string> RunResult::lines() const {
  std::vector<std::string> out;
  // The local out hides the member of the same name, hence this->.
  std::istringstream ss(this->out);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

double time_scale() {
  // The variable is read at the first call and the result kept, so setting it later has no effect.
  static const double factor = [] {
    const char* text = std::getenv("LF_TEST_TIME_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Bounds can only be lengthened: "3" gives 3, while "0.5", "inf" and "abc" all give 1.
    return (end == text || !std::isfinite(v) || v < 1.0) ? 1.0 : v;
  }();
  return factor;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds bound) {
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(bound.count()) * time_scale()));
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds bound, std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + scaled(bound);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(step);
  }
  // One last check, so a condition that came true during the final sleep is not missed.
  return cond();
}

RunResult run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    // An empty value removes the variable, so env can't hand the child one that is set but empty.
    if (v.empty()) merged.erase(k);
    else merged[k] = v;
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // Pointers are taken only once env_strings is full, because growing the vector could move the
  // strings and leave the pointers dangling.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the original pipe ends out of every spawned child; the dup2 actions below give
  // this one copies that stay open as 1 and 2.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  // The parent's write ends are closed right after this. While they stayed open, the reads below
  // would never see end of file.
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    r.err = "spawn failed";
    return r;
  }
  // Both pipes are drained together. A child blocks when a pipe it writes to is full, so reading
  // one to its end first could leave both sides waiting.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // As in a shell, death by a signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

RunResult invoke(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv{LF_INVOKE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env);
}

std::string fixture(const std::string& relative) { return std::string(LF_FIXTURES_DIR) + "/" + relative; }

StartedProgram start_announcing(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // Unlike posix_spawnp above, this doesn't search PATH, so argv[0] must be a path. Standard input
  // and error are shared with the test.
  const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + argv.back());
  }
  StartedProgram p{pid, {}};
  // Blocks until a newline or the end of output. The read end is then closed, so a program that
  // writes to standard output after its first line gets SIGPIPE or EPIPE.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') p.first_line += c;
  ::close(out[0]);
  return p;
}

void stop_program(int pid) {
  // Besides skipping a program that never started, this keeps kill away from 0 and negative
  // numbers, which address whole groups of processes.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // The wait has no time limit, so the program must end on SIGTERM.
  int st;
  ::waitpid(pid, &st, 0);
}

void post_json(const std::string& url, const std::string& body) {
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Setting the fields makes this a POST. libcurl keeps only the pointer, so body has to live
  // until the transfer is done.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  // Without a callback libcurl prints the reply to standard output. The plus turns the lambda into
  // the plain function pointer that a variadic call needs.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK || status != 200) throw std::runtime_error("the stand-in at " + url + " refused the request");
}

// Ports handed out below the kernel's ephemeral range, in turn through a counter every test
// process shares under a lock: a port the kernel picks for "any free port" can be taken by
// another test's connection or passive data channel before our server binds it.
namespace {
std::pair<int, int> ephemeral_range() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  // These values stand when the file can't be opened.
  int lo = 32768, hi = 60999;
  in >> lo >> hi;
  return {lo, hi};
}

// A loopback TCP socket bound to `port` (0: one the kernel picks) and the port it got; -1 and 0
// when the port is taken.
std::pair<int, uint16_t> bound_socket(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  // SO_REUSEADDR is not set, so a port with connections still in TIME_WAIT counts as taken as
  // well.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return {-1, 0};
  }
  return {fd, ntohs(a.sin_port)};
}

// The probe socket is closed again, so the answer holds only for that moment.
bool bindable(uint16_t port) {
  const auto [fd, got] = bound_socket(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}
}  // namespace

uint16_t free_port() {
  const auto [eph_lo, eph_hi] = ephemeral_range();
  // The span below the ephemeral range, or above it when the range starts low.
  int lo = 20000, hi = eph_lo - 1;
  // A range starting at 32768 leaves 20000 to 32767. One of 1024 to 60999 leaves nothing below, so
  // 61000 to 65535 is used.
  if (hi - lo < 2000) lo = eph_hi + 1, hi = 65535;
  const int fd = ::open("/tmp/lumenfold-test-ports", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  // The lock is held until fd is closed, so no other process can take the same number between the
  // read and the write.
  if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) {
    char buf[16] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    // A new, empty file gives 0, which the range check in the loop raises to lo; the same check
    // wraps around after hi.
    int next = n > 0 ? std::atoi(buf) : 0;
    for (int tries = 0; tries < hi - lo; ++tries) {
      if (next < lo || next > hi) next = lo;
      const int port = next++;
      if (!bindable(static_cast<uint16_t>(port))) continue;
      const std::string text = std::to_string(next) + "\n";
      // Truncating first keeps digits of a longer old number from surviving. If the write fails
      // the port is still good, and only the counter's advance is lost.
      if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) > 0) {}
      ::close(fd);
      return static_cast<uint16_t>(port);
    }
  }
  if (fd >= 0) ::close(fd);
  // No shared counter: the kernel's pick.
  const auto [s, port] = bound_socket(0);
  if (s >= 0) ::close(s);
  return port;
}

std::string load_and_cores_text() {
  std::string cores;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 means the calling thread, so these are the cores it may run on, not all the
  // machine has.
  if (sched_getaffinity(0, sizeof set, &set) != 0) cores = "?";
  else
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cores += (cores.empty() ? "" : ",") + std::to_string(c);
  double load[3] = {0, 0, 0};
  (void)getloadavg(load, 3);
  char buf[96];
  // snprintf cuts the text at 95 characters, so a long core list is shortened and not overrun.
  std::snprintf(buf, sizeof buf, "load average %.1f %.1f %.1f, cores %s", load[0], load[1], load[2], cores.c_str());
  return buf;
}

}  // namespace lf::test
