/*
 * Finds a program, starts it with fork and execve, collects what it prints until both output pipes
 * close, and then reaps it. Lookup goes through find_on_path, which ffmpeg_program uses when no
 * ffmpeg lies beside the executable and run_process uses for a name without a slash. run_process
 * must read before it waits, because a child blocked on a full pipe would never exit. The
 * remaining functions prepare file arguments and error texts for callers.
 */
#include "media/ffmpeg_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "common/capped_read.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"

extern char** environ;

namespace lf::media {

namespace {

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string all = path;
  size_t start = 0;
  // Runs on past the last colon so that the final entry counts too: for "/a:/b" the entries start
  // at 0 and 3, and the next start, 6, ends the loop. Empty entries are skipped, not read as the
  // current directory.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (!dir.empty()) {
      std::string cand = dir + "/" + name;
      if (is_executable_file(cand)) return cand;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Result<std::string> ffmpeg_program() {
  auto dir = executable_dir();
  if (!dir) return err(dir.error());
  std::string beside = *dir + "/ffmpeg";
  if (is_executable_file(beside)) return beside;
  if (auto p = find_on_path("ffmpeg")) return *p;
  return beside;  // missing: the start reports it
}

std::string ffmpeg_file_arg(const std::string& path) {
  if (!path.empty() && path[0] == '/') return "file:" + path;
  char cwd[4096];
  std::string base = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
  if (base.empty() || base.back() != '/') base += '/';
  return "file:" + base + path;
}

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  size_t max_output, std::chrono::milliseconds time_limit) {
  std::string exe = program;
  if (exe.find('/') == std::string::npos) {
    auto found = find_on_path(exe);
    if (!found) return err(os_error_text(ENOENT));
    exe = *found;
  }
  // Built before the fork, since allocating memory in the child is not async-signal-safe. argv
  // points into the strings of argv_s, which must not change after this.
  std::vector<std::string> argv_s;
  argv_s.push_back(exe);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);

  // exec_pipe tells whether the start worked: a successful exec closes its write end and the
  // parent reads nothing, while a failure sends errno. dup2 leaves close-on-exec off its copies,
  // so streams 1 and 2 stay open in the program.
  int out_pipe[2], err_pipe[2], exec_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return err(last_os_error());
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return err(os_error_text(e));
  }
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    return err(os_error_text(e));
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec. The child dies with us (a SIGTERM or a
    // crash of ours never leaves it running).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come.
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out_pipe[1], 1) < 0 || ::dup2(err_pipe[1], 2) < 0) {
      const int e = errno;
      (void)!::write(exec_pipe[1], &e, sizeof e);
      ::_exit(127);
    }
    // Ignored signals and the blocked mask survive exec, so both are reset for the program.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(exe.c_str(), argv.data(), environ);
    const int e = errno;
    (void)!::write(exec_pipe[1], &e, sizeof e);
    ::_exit(127);
  }
  // Saved before the close calls can overwrite it. The parent's write ends must go, or its reads
  // would never reach end of file.
  const int fork_errno = errno;
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(exec_pipe[1]);
  int rc = pid < 0 ? fork_errno : 0;
  if (pid > 0) {
    int child_errno = 0;
    ssize_t n;
    while ((n = ::read(exec_pipe[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
    }
    // A whole int means that the child never became the program; it is reaped here so that no
    // zombie remains.
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      rc = child_errno;
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ::close(exec_pipe[0]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return err(os_error_text(rc));
  }

  ProcessOutput res;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  bool killed = false;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  std::string buf(65536, '\0');
  while (open_fds > 0) {
    int wait_ms = -1;
    if (time_limit.count() > 0 && !killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(pid, SIGKILL);
        killed = true;
        res.timed_out = true;
        continue;
      }
      // The extra millisecond makes up for truncation, so poll does not wake just short of the
      // deadline. Longer waits are cut to 60 s and worked out again on the next round.
      wait_ms = static_cast<int>(std::min<int64_t>(left.count() + 1, 60'000));
    }
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll ignores a negative descriptor, so the other stream can go on alone.
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      std::string& dst = i == 0 ? res.out : res.err;
      dst.append(buf.data(), static_cast<size_t>(n));
      // Checked after appending, so the collected text can be longer than max_output. timed_out
      // stays false in this case.
      if (dst.size() > max_output && !killed) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  return res;
}

std::optional<std::string> not_a_regular_file(const std::string& path) {
  // A path that does not open is left to the reader, which reports its own error.
  auto fd = open_regular_file(path, SIZE_MAX);
  if (fd) {
    ::close(*fd);
    return std::nullopt;
  }
  if (!fd.is(ErrKind::invalid)) return std::nullopt;
  return lossy_utf8(path) + " is not a regular file";
}

std::string ffmpeg_time_limit_text(std::chrono::milliseconds limit) {
  return "ffmpeg was stopped after running for " + std::to_string(limit.count() / 1000) + " s";
}

}  // namespace lf::media
