#include "transfer/upload_batch.hpp"

#include <dirent.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "transfer/events.hpp"
#include "transfer/listing_parse.hpp"
#include "transfer/remote_ops.hpp"

namespace lf::transfer {

namespace {

constexpr const char* kUploadCancelled = "Upload cancelled by user";
// libssh2 pipelines what one write call hands it. Loopback runs fastest with about 1 MiB
// outstanding (libssh2's work per call grows with what is outstanding); a distant server
// needs several MiB to cover its round trip. The batch sizes it from the shortest open
// it has seen (one round trip): 256 MiB/s times that, within these bounds.
constexpr size_t kSftpMinWindow = 1 << 20;
constexpr size_t kSftpMaxWindow = 8 << 20;
constexpr double kSftpWindowRate = 256.0 * (1 << 20);
// Reads into it go in slices, so cancel and the speed limit act within a fraction of it.
constexpr size_t kReadSlice = 256 << 10;

bool contains(const std::string& s, const char* needle) { return s.find(needle) != std::string::npos; }

bool is_refused_login(const std::string& e) { return contains(e, "Login failed") || contains(e, "SSH Auth failed"); }

std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string final_name(const std::string& path) {
  std::string p = trim_trailing_slashes(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::optional<uint64_t> size_from_reply(const FtpReply& r) {
  if (r.code != 213 || r.line.size() < 5) return std::nullopt;
  return parse_unsigned(r.line.substr(4));
}

// The size of an FTP file, asked from inside its folder; `in_folder` tells whether the CWD took.
std::optional<uint64_t> ftp_size(FtpClient& ftp, const std::string& path, bool& in_folder) {
  auto [parent, name] = split_remote_path(path);
  auto r = ftp.commands({"TYPE I", "CWD " + parent, "SIZE " + name});
  in_folder = r && (*r)[1].ok();
  if (!in_folder) return std::nullopt;
  return size_from_reply((*r)[2]);
}

std::optional<uint64_t> sftp_size(SftpChannel& ch, const std::string& path) {
  LIBSSH2_SFTP_ATTRIBUTES a{};
  if (libssh2_sftp_stat_ex(ch.raw(), path.data(), static_cast<unsigned>(path.size()), LIBSSH2_SFTP_STAT, &a) != 0)
    return std::nullopt;
  if (!(a.flags & LIBSSH2_SFTP_ATTR_SIZE)) return std::nullopt;
  return a.filesize;
}

// The local walk: folders before their contents, links not followed, so it ends on every tree.
std::vector<std::string> build_work_list(const std::string& root) {
  std::vector<std::string> list, stack{root};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      list.push_back(path);
      if (S_ISDIR(st.st_mode)) stack.push_back(path);
    }
    ::closedir(d);
  }
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return lossy_utf8(a).size() < lossy_utf8(b).size();
  });
  return list;
}

// An attempt's failure: `permanent` when retrying cannot help (a server refusal, an
// unreadable local file).
struct AttemptError {
  std::string text;
  bool permanent = false;
};

class Batch {
 public:
  Batch(const UploadRequest& req, ConnectionWrapper& w, const ProgressSettings& progress, const EventEmit& emit)
      : req_(req), w_(w), progress_(progress), emit_(emit) {}

  Status run();

 private:
  void log(const std::string& message, const char* type, const char* stdout_prefix = "") {
    log_line(stdout_prefix + message);
    send("upload-log", log_payload(message, type));
  }
  void send(const std::string& name, const Json& payload) {
    try {
      if (emit_) emit_(name, payload);
    } catch (...) {
      // A lost event never stops the batch.
    }
  }
  bool cancelled() const { return progress_.cancel->load(); }
  bool superseded() const { return progress_.session->load() != progress_.session_at_start; }
  ActiveConnection& conn() { return w_.conn; }
  bool is_sftp() { return conn().kind == ActiveConnection::Kind::Sftp; }

  // One SFTP channel kept for the batch; dropped on any failure and on reconnect.
  Result<SftpChannel*> channel() {
    if (!sftp_) {
      auto ch = SftpChannel::open(*conn().ssh);
      if (!ch) return err(ch.error());
      sftp_ = std::move(ch).value();
    }
    return sftp_.get();
  }
  std::optional<uint64_t> remote_size(const std::string& path) {
    if (!is_sftp()) {
      bool in_folder = false;
      auto size = ftp_size(*conn().ftp, path, in_folder);
      ftp_folder_ = in_folder ? split_remote_path(path).parent : std::string();
      return size;
    }
    auto ch = channel();
    if (!ch) return std::nullopt;
    return sftp_size(**ch, path);
  }

  Status make_remote_folder(const std::string& remote_path, const std::string& parent, const std::string& name);
  Status upload_file(const std::string& local, const std::string& rel, const std::string& remote_path);
  std::optional<AttemptError> send_file(const std::string& local, const std::string& display, uint64_t size,
                                        uint64_t offset, const std::string& remote_path);
  std::optional<AttemptError> send_ftp(const std::string& local, const std::string& display, uint64_t size,
                                       uint64_t offset, const std::string& remote_path);
  std::optional<AttemptError> send_sftp(const std::string& local, const std::string& display, uint64_t size,
                                        uint64_t offset, const std::string& remote_path);
  void wait_before_retry() {
    for (int i = 0; i < kRetryWaitSecs * 10 && !superseded(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  const UploadRequest& req_;
  ConnectionWrapper& w_;
  const ProgressSettings& progress_;
  const EventEmit& emit_;
  std::unique_ptr<SftpChannel> sftp_;
  std::unique_ptr<char[]> sftp_buf_;  // kSftpMaxWindow bytes, made on first need
  double sftp_rtt_secs_ = 1e9;  // the shortest SFTP open so far
  std::string remote_root_;
  // The folder the FTP connection was last moved into (empty: not known). A file there
  // needs no CWD of its own before its STOR, which names the whole path anyway.
  std::string ftp_folder_;
  bool rest_refused_ = false;  // the server refused REST once: later resumes send whole files
  std::string first_error_;    // the first file that failed for good
};

Status Batch::run() {
  std::string base = req_.local_path.size() > 1 ? trim_trailing_slashes(req_.local_path) : req_.local_path;
  std::string folder_name = final_name(base);
  if (folder_name.empty() || folder_name == "." || folder_name == "..")
    return err("Invalid local path: " + lossy_utf8(req_.local_path) + " has no final name");
  std::vector<std::string> items = req_.is_directory ? build_work_list(base) : std::vector<std::string>{base};
  if (req_.is_directory) {
    remote_root_ = trim_trailing_slashes(req_.remote_target) + "/" + lossy_utf8(folder_name);
    if (!is_sftp()) {
      auto cwd = conn().ftp->command("CWD " + req_.remote_target);
      if (!cwd) return err("Server rejected parent directory: " + cwd.error());
      if (!cwd->ok()) return err("Server rejected parent directory: " + cwd->line);
      ftp_folder_ = req_.remote_target;
      (void)conn().ftp->command("MKD " + lossy_utf8(folder_name));
    } else if (auto ch = channel()) {
      (void)libssh2_sftp_mkdir_ex((*ch)->raw(), remote_root_.data(), static_cast<unsigned>(remote_root_.size()), 0755);
    }
  } else {
    remote_root_ = req_.remote_target;
  }
  for (const auto& item : items) {
    if (cancelled()) return err(kUploadCancelled);
    if (superseded()) return err(kSupersededText);
    std::string rel = req_.is_directory ? item.substr(base.size() + 1) : folder_name;
    rel = lossy_utf8(rel);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    std::string remote_path = trim_trailing_slashes(remote_root_) + "/" + rel;
    if (has_line_break_or_nul(remote_path)) {
      log("Skipping " + rel + ": its name holds a line break", "error", "❌ ");
      if (first_error_.empty()) first_error_ = "Invalid path: " + rel + " holds a line break";
      continue;
    }
    auto [parent, name] = split_remote_path(remote_path);
    struct stat st {};
    if (::stat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (auto s = make_remote_folder(remote_path, parent, name); !s) return s;
      continue;
    }
    if (auto s = upload_file(item, rel, remote_path); !s) return s;
  }
  if (!first_error_.empty()) return err(first_error_);
  return {};
}

Status Batch::make_remote_folder(const std::string& remote_path, const std::string& parent, const std::string& name) {
  if (!is_sftp()) {
    ftp_folder_.clear();
    auto cwd = conn().ftp->command("CWD " + parent);
    if (!cwd) return err("Server rejected path: " + cwd.error());
    if (!cwd->ok()) return err("Server rejected path: " + cwd->line);
    ftp_folder_ = parent;
    (void)conn().ftp->command("MKD " + name);
    return {};
  }
  if (auto ch = channel())
    (void)libssh2_sftp_mkdir_ex((*ch)->raw(), remote_path.data(), static_cast<unsigned>(remote_path.size()), 0755);
  else
    sftp_.reset();
  return {};
}

Status Batch::upload_file(const std::string& local, const std::string& rel, const std::string& remote_path) {
  struct stat st {};
  if (::stat(local.c_str(), &st) != 0) return err("Meta error: " + last_os_error());
  uint64_t size = static_cast<uint64_t>(st.st_size);
  std::string display = lossy_utf8(final_name(local));
  if (cancelled()) return err(kUploadCancelled);
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1 && cancelled()) return err(kUploadCancelled);
    if (superseded()) return err(kSupersededText);
    if (attempt > 1) {
      log("⚠️ Connection lost. Re-establishing connection (Attempt " + std::to_string(attempt) + ")...", "info");
      send("upload-progress", progress_payload(0, "Reconnecting...", display));
      auto fresh = perform_connection(req_.host, req_.port, req_.username, req_.password, req_.tls_mode);
      if (!fresh) {
        // A server that refuses the password now refuses it on every later try as well.
        if (is_refused_login(fresh.error())) {
          log("Reconnect failed: " + fresh.error(), "error", "❌ ");
          return err(fresh.error());
        }
        log("Reconnect failed: " + fresh.error() + ". Waiting...", "error", "❌ ");
        wait_before_retry();
        continue;
      }
      sftp_.reset();
      ftp_folder_.clear();
      w_.conn = std::move(fresh).value();
      log_line("✅ Reconnected successfully.");
      send("upload-log", log_payload("Reconnected successfully.", "success"));
    }
    uint64_t offset = 0;
    bool skipped = false;
    // Under "overwrite" a first attempt sends the file whatever is there: no need to ask.
    bool needs_size = attempt > 1 || req_.conflict_action == "resume" || req_.conflict_action == "skip";
    auto rs = needs_size ? remote_size(remote_path) : std::nullopt;
    bool partial = rs && *rs > 0 && *rs < size;
    if (rs && attempt > 1 && partial) {
      offset = *rs;
      log("Retry #" + std::to_string(attempt) + ": Resuming " + display + " from " + std::to_string(*rs) + " bytes",
          "info");
    } else if (rs && req_.conflict_action == "resume") {
      if (partial) {
        offset = *rs;
        log("Resuming " + display + " from " + std::to_string(*rs) + " bytes", "info");
      } else if (*rs == size) {
        skipped = true;
      }
    } else if (rs && req_.conflict_action == "skip") {
      if (*rs == size) {
        log("Skipping " + display + " (Exists)", "info");
        skipped = true;
      } else {
        // Another file of that name: neither replaced nor reported as delivered.
        log("Conflict: " + display + " exists on the server with another size (" + std::to_string(*rs) +
                " bytes); not uploaded",
            "error", "❌ ");
        return {};
      }
    }
    if (!skipped) {
      auto failed = send_file(local, display, size, offset, remote_path);
      if (failed) {
        const std::string& e = failed->text;
        if (contains(e, kSupersededText)) return err(kSupersededText);
        if (contains(e, "Server rejected path") || contains(e, "Login failed")) return err(e);
        log("Attempt " + std::to_string(attempt) + " failed: " + e, "error", "❌ ");
        if (failed->permanent) {
          if (first_error_.empty()) first_error_ = e;
          return {};
        }
        double pct = size == 0 ? 0.0 : static_cast<double>(offset) / static_cast<double>(size) * 100.0;
        send("upload-progress",
             progress_payload(pct, "⚠️ Retrying in 5s (Attempt " + std::to_string(attempt + 1) + ")", display));
        wait_before_retry();
        continue;
      }
    }
    send("upload-file-done", file_done_payload(lossy_utf8(local), rel, size, skipped));
    return {};
  }
}

std::optional<AttemptError> Batch::send_file(const std::string& local, const std::string& display, uint64_t size,
                                             uint64_t offset, const std::string& remote_path) {
  if (is_sftp()) return send_sftp(local, display, size, offset, remote_path);
  if (rest_refused_) offset = 0;
  auto r = send_ftp(local, display, size, offset, remote_path);
  if (r && offset > 0 && r->text.find(kRestRefused) != std::string::npos) {
    // Storing only the tail would leave a wrong file: send it whole instead.
    rest_refused_ = true;
    log("The server refused to resume " + display + "; sending it whole", "info");
    r = send_ftp(local, display, size, 0, remote_path);
  }
  return r;
}

std::optional<AttemptError> Batch::send_ftp(const std::string& local, const std::string& display, uint64_t size,
                                            uint64_t offset, const std::string& remote_path) {
  auto src = open_local_source(local, offset);
  if (!src) return AttemptError{"File open error: " + src.error(), true};
  ProgressTrackingReader reader(std::move(src).value(), progress_, display, size, offset);
  FtpClient& ftp = *conn().ftp;
  const char* prefix = conn().kind == ActiveConnection::Kind::Ftps ? "FTPS Error: " : "FTP Error: ";
  auto [parent, name] = split_remote_path(remote_path);
  if (ftp_folder_ != parent) {
    ftp_folder_.clear();
    auto cwd = ftp.command("CWD " + parent);
    if (!cwd) return AttemptError{prefix + cwd.error()};
    if (!cwd->ok()) return AttemptError{"Server rejected path: " + cwd->line};
    ftp_folder_ = parent;
  }
  bool local_failed = false;
  auto st = ftp.store(
      remote_path,
      [&](char* buf, size_t len) -> Result<size_t> {
        auto n = reader.read(buf, len);
        if (!n && n.error() != kCancelledText && n.error() != kSupersededText) local_failed = true;
        return n;
      },
      false, offset);
  if (st) return std::nullopt;
  ftp_folder_.clear();  // libcurl may have logged in again, back in the home folder
  int code = ftp.last_reply_code();
  bool refused = code >= 500 && code < 600 && !contains(st.error(), kRestRefused);
  return AttemptError{prefix + st.error(), local_failed || refused};
}

std::optional<AttemptError> Batch::send_sftp(const std::string& local, const std::string& display, uint64_t size,
                                             uint64_t offset, const std::string& remote_path) {
  auto ch = channel();
  if (!ch) return AttemptError{"SFTP error: " + ch.error()};
  SftpChannel& sftp = **ch;
  // A status the server answered is its refusal; anything else is a lost session.
  auto server_refused = [&] { return libssh2_session_last_errno(sftp.session().raw()) == LIBSSH2_ERROR_SFTP_PROTOCOL; };
  auto fail = [&](const std::string& text, bool permanent) {
    sftp_.reset();
    return AttemptError{text, permanent};
  };
  auto src = open_local_source(local, offset);
  if (!src) return fail("File open error: " + src.error(), true);
  ProgressTrackingReader reader(std::move(src).value(), progress_, display, size, offset);
  unsigned long flags = offset > 0 ? (LIBSSH2_FXF_WRITE | LIBSSH2_FXF_APPEND)
                                   : (LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC);
  auto open_started = std::chrono::steady_clock::now();
  LIBSSH2_SFTP_HANDLE* fh = libssh2_sftp_open_ex(sftp.raw(), remote_path.data(),
                                                 static_cast<unsigned>(remote_path.size()), flags, 0644,
                                                 LIBSSH2_SFTP_OPENFILE);
  if (!fh) return fail("SFTP Open failed: " + sftp.last_error(), server_refused());
  if (offset > 0) libssh2_sftp_seek64(fh, offset);
  sftp_rtt_secs_ = std::min(sftp_rtt_secs_,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - open_started).count());
  size_t window = static_cast<size_t>(std::clamp(sftp_rtt_secs_ * kSftpWindowRate, double(kSftpMinWindow),
                                                 double(kSftpMaxWindow)));
  // libssh2 keeps in flight the part of one write call's buffer not yet acknowledged and
  // answers as soon as the first of it is; the rest must be handed again at the start of
  // the next call. Topping the buffer up behind that part keeps the pipeline full across
  // chunks instead of draining it at the end of each.
  if (!sftp_buf_) sftp_buf_.reset(new char[kSftpMaxWindow]);
  char* buf = sftp_buf_.get();
  size_t begin = 0, end = 0;
  bool eof = false;
  std::optional<AttemptError> failure;
  while (!failure) {
    if (!eof && end - begin < window / 2) {
      if (begin > 0) {
        std::memmove(buf, buf + begin, end - begin);
        end -= begin;
        begin = 0;
      }
      while (!eof && end < window) {
        auto n = reader.read(buf + end, std::min(kReadSlice, window - end));
        if (!n) {
          bool local = n.error() != kCancelledText && n.error() != kSupersededText;
          failure = AttemptError{"Read error: " + n.error(), local};
          break;
        }
        if (*n == 0) eof = true;
        end += *n;
      }
      if (failure) break;
    }
    if (begin == end) break;
    ssize_t w = libssh2_sftp_write(fh, buf + begin, end - begin);
    if (w <= 0) {
      failure = AttemptError{"Write error: " + sftp.last_error(), server_refused()};
      break;
    }
    begin += static_cast<size_t>(w);
  }
  if (libssh2_sftp_close_handle(fh) != 0 && !failure)
    failure = AttemptError{"Write error: " + sftp.last_error(), server_refused()};
  if (failure) return fail(failure->text, failure->permanent);
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> check_remote_size(ActiveConnection& c, const std::string& path) {
  if (c.kind != ActiveConnection::Kind::Sftp) {
    bool in_folder = false;
    return ftp_size(*c.ftp, path, in_folder);
  }
  auto ch = SftpChannel::open(*c.ssh);
  if (!ch) return std::nullopt;
  return sftp_size(**ch, path);
}

Status run_upload_batch(const UploadRequest& req, ConnectionWrapper& w, const ProgressSettings& progress,
                        const EventEmit& emit) {
  std::lock_guard lock(w.mutex);
  return Batch(req, w, progress, emit).run();
}

}  // namespace lf::transfer
