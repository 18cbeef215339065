#include "media/decoder_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <malloc.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "common/fd.hpp"
#include "common/malloc_thresholds.hpp"
#include "common/os_error.hpp"
#include "media/exif_times.hpp"
#include "media/jpeg_preview.hpp"
#include "media/preview.hpp"

extern char** environ;

namespace lf::media {

namespace {

// A worker first says it is ready: an empty frame. Requests: length (4 bytes, little-endian),
// then what is asked (a small or a high-res preview, or the capture times), then the path.
// When the request's kind carries kSayTaken, the worker says it has read the request (an empty
// frame) before it starts on the file: a worker lost before that mark never touched the file.
// Only when asked, so that a program started before an upgrade can still use a newer worker.
// Answers: length, then 0 and the answer (JPEG bytes; the times as 8 + 8 bytes and whether
// Exiv2 found either), or 1, the error's kind and its text.
enum Request : char { small_preview = 0, high_res_preview = 1, capture_times = 2 };
constexpr char kSayTaken = static_cast<char>(0x80);
constexpr uint32_t kMaxRequest = 1u << 16;
constexpr int kServeFd = 3;
// Previews run below the window's own priority, so a screenful of thumbnails leaves the page
// the cores it needs to draw.
constexpr int kDecoderNice = 10;

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool write_frame(int fd, std::string_view body) {
  std::string frame(4, '\0');
  const auto n = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  frame.append(body);
  return write_all(fd, frame.data(), frame.size());
}

// Reads exactly n bytes, waiting until `deadline` at most (none: no bound).
enum class ReadOutcome { done, closed, timed_out };
ReadOutcome read_exact(int fd, char* p, size_t n, const std::chrono::steady_clock::time_point* deadline) {
  while (n > 0) {
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return ReadOutcome::timed_out;
      pollfd pfd{fd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return ReadOutcome::closed;
      if (ready == 0) continue;
    }
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return ReadOutcome::closed;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return ReadOutcome::done;
}

ReadOutcome read_frame(int fd, std::string& body, uint32_t max,
                       const std::chrono::steady_clock::time_point* deadline = nullptr) {
  unsigned char len[4];
  if (auto r = read_exact(fd, reinterpret_cast<char*>(len), 4, deadline); r != ReadOutcome::done) return r;
  const uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
  if (n > max) return ReadOutcome::closed;
  body.resize(n);
  return read_exact(fd, body.data(), n, deadline);
}

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

struct Worker {
  pid_t pid = -1;
  Fd sock{-1};
};

// Ends a worker for good (killed if it still runs) and reaps it.
void end_worker(Worker& w) {
  if (w.pid <= 0) return;
  ::kill(w.pid, SIGKILL);
  while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  w.pid = -1;
  w.sock.reset();
}

Result<Worker> start_worker() {
  auto program = decoder_program();
  if (!program) return err(program.error());
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return err(last_os_error());
  Fd ours(pair[0]), theirs(pair[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto the fixed descriptor clears close-on-exec there; every other descriptor of ours
  // is opened close-on-exec and stays behind.
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kServeFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = *program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return err(os_error_text(rc));
  Worker w;
  w.pid = pid;
  w.sock = std::move(ours);
  theirs.reset();
  std::string hello;
  const auto deadline = std::chrono::steady_clock::now() + kDecoderDeadline;
  if (read_frame(w.sock.get(), hello, 0, &deadline) != ReadOutcome::done) {
    end_worker(w);
    return err("The preview decoder did not start");
  }
  return w;
}

// Whether an idle worker's end of the socket still stands (a worker killed while idle has
// closed it).
bool still_there(const Worker& w) {
  pollfd pfd{w.sock.get(), POLLIN, 0};
  const int ready = ::poll(&pfd, 1, 0);
  return ready == 0;  // nothing to read and no hang-up: an idle worker says nothing
}

// At most one worker a core (as many as the preview slots); a caller past that waits for one.
class Pool {
 public:
  Result<Worker> take() {
    std::unique_lock lock(m_);
    for (;;) {
      while (!idle_.empty()) {
        Worker w = std::move(idle_.back());
        idle_.pop_back();
        if (still_there(w)) return w;
        forget(w.pid);
        end_worker(w);
      }
      if (running_.size() + starting_ < max_) break;
      freed_.wait(lock);
    }
    ++starting_;
    lock.unlock();
    auto started = start_worker();
    lock.lock();
    --starting_;
    if (!started) {
      freed_.notify_one();
      return started.err();
    }
    running_.push_back(started->pid);
    return started;
  }
  void give_back(Worker w) {
    {
      std::lock_guard lock(m_);
      idle_.push_back(std::move(w));
    }
    freed_.notify_one();
  }
  void retire(Worker& w) {
    const pid_t pid = w.pid;
    end_worker(w);
    {
      std::lock_guard lock(m_);
      forget(pid);
    }
    freed_.notify_one();
  }
  std::vector<pid_t> pids() {
    std::lock_guard lock(m_);
    return running_;
  }
  size_t capacity() const { return max_; }

 private:
  void forget(pid_t pid) { running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end()); }
  std::mutex m_;
  std::condition_variable freed_;
  std::vector<Worker> idle_;
  std::vector<pid_t> running_;
  size_t starting_ = 0;
  const size_t max_ = std::max(2u, std::thread::hardware_concurrency());
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: workers end with their socket at our exit
  return *p;
}

enum class Ask { answered, not_taken, worker_lost, timed_out };

Ask ask(Worker& w, std::string request, std::string& answer) {
  request[0] = static_cast<char>(request[0] | kSayTaken);
  if (!write_frame(w.sock.get(), request)) return Ask::not_taken;
  const auto deadline = std::chrono::steady_clock::now() + kDecoderDeadline;
  // A worker killed while idle may still look alive and take the write until the kernel has
  // closed its end; without the mark that would read as a file that killed it.
  switch (read_frame(w.sock.get(), answer, kMaxDecoderAnswer, &deadline)) {
    case ReadOutcome::done: break;
    case ReadOutcome::closed: return Ask::not_taken;
    case ReadOutcome::timed_out: return Ask::timed_out;
  }
  // An answer in place of the mark: a worker older than this program, which gives none.
  if (!answer.empty()) return Ask::answered;
  switch (read_frame(w.sock.get(), answer, kMaxDecoderAnswer, &deadline)) {
    case ReadOutcome::done: return Ask::answered;
    case ReadOutcome::closed: return Ask::worker_lost;
    case ReadOutcome::timed_out: return Ask::timed_out;
  }
  return Ask::worker_lost;
}

}  // namespace

Result<std::string> decoder_program() {
  auto dir = executable_dir();
  if (!dir) return err(dir.error());
  const std::string beside = *dir + "/lumenfold-decoder";
  if (is_executable_file(beside)) return beside;
  if (dir->size() > 4 && dir->compare(dir->size() - 4, 4, "/bin") == 0) {
    const std::string installed = dir->substr(0, dir->size() - 4) + "/libexec/lumenfold/lumenfold-decoder";
    if (is_executable_file(installed)) return installed;
  }
  return beside;  // missing: the start reports it
}

namespace {

// The answer of a worker to `request`. A worker lost before it took the request (one that
// died between two requests) never started on the file: the request goes to another, up to
// one try more than there are workers, so every idle one may have died. A worker lost once it
// took the request is the file's doing: not tried again.
Result<std::string> ask_worker(const std::string& request) {
  if (request.size() > kMaxRequest) return err(ErrKind::invalid, "The path is too long");
  Pool& p = pool();
  std::string answer;
  for (size_t attempt = 0; attempt <= p.capacity(); ++attempt) {
    auto taken = p.take();
    if (!taken) return err("The preview decoder could not be started: " + taken.error());
    Worker w = std::move(taken).value();
    const Ask outcome = ask(w, request, answer);
    if (outcome == Ask::answered && !answer.empty()) {
      p.give_back(std::move(w));
      if (answer[0] == 0) return answer.substr(1);
      if (answer.size() < 2) break;
      return err(static_cast<ErrKind>(static_cast<unsigned char>(answer[1])), answer.substr(2));
    }
    p.retire(w);
    if (outcome == Ask::timed_out) return err(ErrKind::timeout, std::string(kDamagedFileText));
    if (outcome != Ask::not_taken) break;
  }
  return err(std::string(kDamagedFileText));
}

}  // namespace

Result<std::string> preview_in_worker(const std::string& path, bool high_res) {
  return ask_worker(std::string(1, high_res ? Request::high_res_preview : Request::small_preview) + path);
}

bool exif_times_in_worker(const std::string& path, ExifTimes& t) {
  auto answer = ask_worker(std::string(1, Request::capture_times) + path);
  if (!answer || answer->size() != 17) return false;
  std::memcpy(&t.exposure, answer->data(), 8);
  std::memcpy(&t.capture, answer->data() + 8, 8);
  return (*answer)[16] != 0;
}

void warm_decoder() {
  Pool& p = pool();
  if (auto w = p.take()) p.give_back(std::move(w).value());
}

std::vector<pid_t> decoder_pids() { return pool().pids(); }

int serve_decoder(int fd) {
  const rlimit as{kDecoderMemory, kDecoderMemory};
  ::setrlimit(RLIMIT_AS, &as);
  ::setpriority(PRIO_PROCESS, 0, kDecoderNice);
  // Each thread arena reserves 64 MiB of address space: a few arenas keep the bound for data.
  ::mallopt(M_ARENA_MAX, 2);
  // The program's own thresholds: the first decode's blocks then come from the readied heap, as
  // later ones do, instead of fresh mappings.
  use_fixed_malloc_thresholds();
  std::signal(SIGPIPE, SIG_IGN);
  warm_preview_route();
  if (!write_frame(fd, {})) return 0;
  const auto alarm_secs = static_cast<unsigned>(kDecoderDeadline.count() / 1000 + 5);
  std::string request;
  for (;;) {
    if (read_frame(fd, request, kMaxRequest) != ReadOutcome::done || request.empty()) return 0;
    const char asked = static_cast<char>(request[0] & ~kSayTaken);
    const std::string path = request.substr(1);
    if ((request[0] & kSayTaken) && !write_frame(fd, {})) return 0;
    // Left alone when the program is gone, a stuck decode still ends.
    ::alarm(alarm_secs);
    std::string answer;
    try {
      if (asked == Request::capture_times) {
        ExifTimes t;
        const bool found = read_exif_times_exiv2(path, t);
        answer.assign(18, '\0');
        std::memcpy(answer.data() + 1, &t.exposure, 8);
        std::memcpy(answer.data() + 9, &t.capture, 8);
        answer[17] = found ? 1 : 0;
      } else if (auto r = decode_preview(path, asked == Request::high_res_preview)) {
        answer.reserve(r->size() + 1);
        answer.push_back('\0');
        answer += *r;
      } else {
        answer.push_back('\1');
        answer.push_back(static_cast<char>(r.kind()));
        answer += r.error();
      }
    } catch (const std::bad_alloc&) {
      answer = std::string("\1", 1) + static_cast<char>(ErrKind::too_large) + std::string(kDamagedFileText);
    }
    ::alarm(0);
    if (!write_frame(fd, answer)) return 0;
  }
}

}  // namespace lf::media
