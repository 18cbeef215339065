#include "transfer/upload_batch.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "transfer/events.hpp"
#include "transfer/ftp_session.hpp"
#include "transfer/listing_parse.hpp"
#include "transfer/remote_ops.hpp"
#include "transfer/upload_lanes.hpp"

namespace lf::transfer {

namespace {

constexpr const char* kUploadCancelled = "Upload cancelled by user";
// How long the removal of a stopped upload's partial file may take, a new log-in included: with
// the stop itself (about a second) and the data connection's close, the Stop is done within 5 s.
constexpr std::chrono::milliseconds kCleanUpBound{2500};

std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string final_name(const std::string& path) {
  std::string p = trim_trailing_slashes(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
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
// unreadable local file); `kind` that of the error behind it.
struct AttemptError {
  std::string text;
  bool permanent = false;
  ErrKind kind = ErrKind::other;
  uint64_t sent = 0;  // bytes this attempt moved
};

// A failure of the local side that retrying cannot mend (not a cancel or a newer run).
bool local_for_good(const Err& e) { return e.kind != ErrKind::cancelled && e.kind != ErrKind::superseded; }


class Batch {
 public:
  Batch(const UploadRequest& req, ConnectionWrapper& w, const ProgressSettings& progress, const EventEmit& emit)
      : req_(req), w_(w), progress_(progress), emit_(emit), watch_(w, [this] { return cancelled() || superseded(); }) {}

  Status run();

 private:
  void log(const std::string& message, const char* type, const char* stdout_prefix = "") {
    log_line(stdout_prefix + message);
    send("upload-log", log_payload(message, type));
  }
  void send(const std::string& name, const Json& payload) {
    std::lock_guard lock(emit_mutex_);
    try {
      if (emit_) emit_(name, payload);
    } catch (...) {
      // A lost event never stops the batch.
    }
  }
  bool cancelled() const { return progress_.cancel->load(); }
  bool superseded() const { return progress_.session->load() != progress_.session_at_start; }
  Status stop_status_of_batch() const {
    if (cancelled()) return err(ErrKind::cancelled, kUploadCancelled);
    if (superseded()) return err(ErrKind::superseded, kSupersededText);
    return {};
  }
  ActiveConnection& conn() { return w_.conn; }
  // Read from every lane's thread: the protocol of the batch, not of the connection lane 0 may replace.
  bool is_sftp() const { return protocol_ == Protocol::Sftp; }
  // The FTP client under a lane's session (none over SFTP).
  FtpClient* ftp_of(Lane& lane) {
    if (lane.index == 0) return conn().ftp.get();
    auto* f = dynamic_cast<FtpSession*>(lane.session.get());
    return f ? &f->client() : nullptr;
  }
  // After a failure lane 0's session is opened again; another lane's is its connection.
  void drop_session(Lane& lane) {
    if (lane.index == 0) lane.session.reset();
  }
  // A local name as a remote session takes it: sessions read U+EF80..U+EFFF as raw bytes, so
  // a name holding such characters is put in that form to keep its own bytes.
  std::string remote_form(const std::string& name) { return escape_name_bytes(name); }
  // A remote path as the log shows it: bytes that are not UTF-8 replaced.
  std::string shown(const std::string& remote_path) { return lossy_utf8(unescape_name_bytes(remote_path)); }

  // One session kept for the batch (over SFTP its channel); dropped on any failure and on
  // reconnect.
  Result<RemoteSession*> session(Lane& lane, const StopFn& stop = {}) {
    if (!lane.session) {
      if (lane.index > 0) return err("the session was closed");
      auto s = open_session(conn(), stop);
      if (!s) return s.err();
      lane.session = std::move(s).value();
      // The connection may be a new one: its waits see the Stop too (or the cleanup's bound).
      if (stop && conn().ssh) conn().ssh->set_stop(stop);
      else watch_.renew();
    }
    return lane.session.get();
  }
  Result<RemoteSession*> session(const StopFn& stop = {}) { return session(lane0_, stop); }
  std::optional<uint64_t> remote_size(Lane& lane, const std::string& path) {
    auto s = session(lane);
    if (!s) return std::nullopt;
    return (*s)->size(path);
  }

  Status make_remote_folder(const std::string& remote_path);
  // Over SFTP the folders are made ahead of the files, a level at a time with each level's
  // requests in flight together, so a folder goes only after the one it lies in.
  Status make_folders_ahead(const std::map<size_t, std::vector<std::string>>& levels);
  // What making a folder came to: one made here holds nothing that stood before. Over SFTP a
  // folder the server refused to make is only seen later as "no such file" on the files inside
  // it: keep its refusal so those files report the server's own reason.
  void note_folder_made(RemoteSession& s, const std::string& path, const Status& made) {
    if (made) made_folders_.insert(path);
    if (made || !made.is(ErrKind::refused) || !is_sftp()) return;
    if (s.list(path)) return;  // there already
    refused_folders_[path] = made.error();
  }
  std::optional<std::string> folder_refusal_for(const std::string& remote_path) const {
    if (refused_folders_.empty()) return std::nullopt;
    // the outermost refused folder is the cause; the ones inside it failed for want of it
    for (auto cut = remote_path.find('/', 1); cut != std::string::npos; cut = remote_path.find('/', cut + 1)) {
      auto it = refused_folders_.find(remote_path.substr(0, cut));
      if (it != refused_folders_.end()) return "SFTP Mkdir failed for " + it->first + ": " + it->second;
    }
    return std::nullopt;
  }
  // The per-file rules on one lane. A lane other than 0 that cannot log in again sets
  // `handed_back` and leaves the job, its attempts so far in it, for the other lanes.
  Status upload_file(Lane& lane, FileJob& job, bool& handed_back);
  std::optional<AttemptError> send_file(Lane& lane, const std::string& local, const std::string& display,
                                        uint64_t size, uint64_t offset, const std::string& remote_path);
  std::optional<AttemptError> send_ftp(Lane& lane, const std::string& local, const std::string& display,
                                       uint64_t size, uint64_t offset, const std::string& remote_path);
  std::optional<AttemptError> send_sftp(Lane& lane, const std::string& local, const std::string& display,
                                        uint64_t size, uint64_t offset, const std::string& remote_path);
  // A Stop inside a transfer: the partial file this upload made goes; one that stood there
  // before (now cut short) stays, and the log says so.
  void leave_after_stop(Lane& lane, const std::string& remote_path, bool stood_before);
  void remove_partial(Lane& lane, const std::string& remote_path, std::chrono::steady_clock::time_point until);
  // The files of a folder over several lanes at once; false when no lane beside lane 0 opened
  // (the caller then sends them one after another, as over one lane).
  bool run_lanes(std::deque<FileJob>& jobs, uint64_t total, Status& result);
  bool made_here(const std::string& remote_path) const {
    return made_folders_.count(split_remote_path(remote_path).parent) > 0;
  }
  void note_error(const std::string& e) {
    std::lock_guard lock(error_mutex_);
    if (first_error_.empty()) first_error_ = e;
  }
  // What each reader gets: the batch's meter while several lanes carry it.
  ProgressSettings reader_settings() const {
    ProgressSettings s = progress_;
    s.meter = meter_;
    return s;
  }
  void wait_before_retry() {
    for (int i = 0; i < kRetryWaitSecs * 10 && !superseded() && !cancelled(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  const UploadRequest& req_;
  ConnectionWrapper& w_;
  const ProgressSettings& progress_;
  const EventEmit& emit_;
  StopWatch watch_;  // a Stop or a newer run ends the connection's waits
  const Protocol protocol_ = w_.conn.kind;
  Lane lane0_;
  std::vector<ActiveConnection> replaced_;  // held connections lane 0 replaced while other lanes ran
  std::string remote_root_;
  std::atomic<bool> rest_refused_ = false;  // the server refused REST once: later resumes send whole files
  std::mutex error_mutex_;
  std::string first_error_;    // the first file that failed for good
  std::mutex emit_mutex_;      // lanes send their events one at a time
  std::shared_ptr<BatchMeter> meter_;  // set while several lanes carry the batch
  std::map<std::string, std::string> refused_folders_;
  std::set<std::string> made_folders_;  // folders this batch made: nothing in them stood before
  bool sharing_ = false;  // SFTP lanes share the connection: set before their threads start, cleared after they end
  std::mutex leftovers_mutex_;
  std::vector<std::string> leftovers_;  // partial files a Stop left while lanes shared the connection
};

void Batch::leave_after_stop(Lane& lane, const std::string& remote_path, bool stood_before) {
  if (stood_before) {
    log(shown(remote_path) + " on the server is incomplete: it was there before this upload and was left in place", "error", "⚠️ ");
    return;
  }
  if (is_sftp() && sharing_) {
    // The Stop cut the one connection every lane shares: the batch removes what they left
    // once they have ended, over a new log-in, all within one bound.
    std::lock_guard lock(leftovers_mutex_);
    leftovers_.push_back(remote_path);
    return;
  }
  remove_partial(lane, remote_path, std::chrono::steady_clock::now() + kCleanUpBound);
}

void Batch::remove_partial(Lane& lane, const std::string& remote_path, std::chrono::steady_clock::time_point until) {
  Status gone;
  if (is_sftp()) {
    // The Stop may have cut a wait short, and the server may have stopped answering: the
    // removal, over a new log-in where the held one cannot go on, gets a bound of its own.
    const StopFn give_up = [until] { return std::chrono::steady_clock::now() >= until; };
    if (lane.index == 0 && conn().ssh) conn().ssh->set_stop(give_up);
    auto s = session(lane, give_up);
    gone = s ? (*s)->remove_file(remote_path) : Status(s.err());
    if (!gone && give_up()) gone = err("the server did not answer within 2.5 s");
    if (lane.index == 0) watch_.renew();
  } else {
    auto s = session(lane);
    // A server that stalled the transfer may stall its clean-up as well: it may not hold the Stop.
    FtpClient* ftp = ftp_of(lane);
    if (ftp) ftp->limit_operations(kCleanUpBound);
    gone = s ? (*s)->remove_file(remote_path) : Status(s.err());
    if (ftp) ftp->limit_operations({});
  }
  if (gone) {
    log("Removed the incomplete " + shown(remote_path) + " from the server", "info", "🧹 ");
    return;
  }
  drop_session(lane);
  log(shown(remote_path) + " on the server is incomplete: it could not be removed (" + gone.error() + ")", "error", "⚠️ ");
}

Status Batch::run() {
  std::string base = req_.local_path.size() > 1 ? trim_trailing_slashes(req_.local_path) : req_.local_path;
  std::string folder_name = final_name(base);
  if (folder_name.empty() || folder_name == "." || folder_name == "..")
    return err("Invalid local path: " + lossy_utf8(req_.local_path) + " has no final name");
  // The remote folder may come from a listing: none of its parts may step out of it.
  if (auto st = check_item_path(req_.remote_target); !st) return st;
  if (!req_.is_directory && !is_safe_remote_name(lossy_utf8(folder_name)))
    return err(ErrKind::invalid, "Invalid path: \"" + lossy_utf8(folder_name) + "\" is not the name of one file or folder");
  std::vector<std::string> items = req_.is_directory ? build_work_list(base) : std::vector<std::string>{base};
  if (req_.is_directory) {
    // The server gets the name's own bytes: two names that differ only in bytes that are not
    // UTF-8 stay two files.
    remote_root_ = trim_trailing_slashes(req_.remote_target) + "/" + remote_form(folder_name);
    // The folder may be there already: only a parent that cannot be entered stops the batch.
    if (auto s = session()) {
      auto st = (*s)->make_folder(remote_root_);
      if (st.is(ErrKind::path_rejected))
        return err(ErrKind::path_rejected, "Server rejected parent directory: " + st.error());
      note_folder_made(**s, remote_root_, st);
    }
  } else {
    remote_root_ = req_.remote_target;
  }
  // With several lanes the folders are all made first, on lane 0, in the walk's order (each
  // before what is in it); the files then go over the lanes.
  const bool lanes = req_.is_directory && req_.simultaneous > 1;
  std::deque<FileJob> jobs;
  uint64_t total = 0;  // their bytes
  std::map<size_t, std::vector<std::string>> folder_levels;  // by depth, while made ahead
  for (const auto& item : items) {
    if (auto st = stop_status_of_batch(); !st) return st;
    std::string own = req_.is_directory ? item.substr(base.size() + 1) : folder_name;
    std::replace(own.begin(), own.end(), '\\', '/');
    // `rel` is the text the log and the events show; the remote name keeps the bytes.
    std::string rel = lossy_utf8(own);
    std::string remote_path = trim_trailing_slashes(remote_root_) + "/" + remote_form(own);
    if (has_line_break_or_nul(remote_path)) {
      log("Skipping " + rel + ": its name holds a line break", "error", "❌ ");
      note_error("Invalid path: " + rel + " holds a line break");
      continue;
    }
    struct stat st {};
    if (::stat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (lanes && is_sftp()) folder_levels[std::count(own.begin(), own.end(), '/')].push_back(remote_path);
      else if (auto s = make_remote_folder(remote_path); !s) return s;
      continue;
    }
    FileJob job{item, rel, remote_path, 1, std::nullopt, false, 0, false};
    if (lanes) {
      total += static_cast<uint64_t>(st.st_size);
      jobs.push_back(std::move(job));
      continue;
    }
    bool handed_back = false;
    if (auto s = upload_file(lane0_, job, handed_back); !s) return s;
  }
  if (auto st = make_folders_ahead(folder_levels); !st) return st;
  if (lanes) {
    Status result;
    if (jobs.size() > 1 && run_lanes(jobs, total, result)) {
      if (!result) return result;
    } else {
      for (auto& job : jobs) {
        if (auto st = stop_status_of_batch(); !st) return st;
        bool handed_back = false;
        if (auto s = upload_file(lane0_, job, handed_back); !s) return s;
      }
    }
  }
  if (!first_error_.empty()) return err(first_error_);
  return {};
}

bool Batch::run_lanes(std::deque<FileJob>& jobs, uint64_t total, Status& result) {
  auto first = session();
  if (!first) return false;
  // Over SFTP each transfer is two files deep on the one connection: a file costs its open's
  // round trip and its close's, so the next file opens while one is written and the link is
  // not idle half the time. FTP sessions carry one file each.
  const size_t depth = is_sftp() ? 2 : 1;
  const size_t asked = std::min<size_t>(req_.simultaneous, jobs.size());
  const size_t wanted = std::min<size_t>(req_.simultaneous * depth, jobs.size());
  std::vector<std::unique_ptr<Lane>> extra;
  // `opened`: the lanes beside lane 0 the server gave
  auto note_fewer = [this, asked, depth](size_t opened) {
    const size_t took = std::min(asked, (opened + depth) / depth);
    if (took < asked && stop_status_of_batch())
      log("The server took " + std::to_string(took) + " of the " + std::to_string(asked) +
              " simultaneous transfers asked for; the batch goes on over " + std::to_string(took),
          "info");
  };
  // With an opener (FTP: each extra session a log-in of its own, several round trips long; over
  // a distant link with TLS, 0.7 s) each lane logs in on its own thread while lane 0 already
  // carries files. Without one (SFTP: channels of the one connection, nothing to wait for, and
  // libssh2 takes one caller) the lanes open here first.
  auto opener = (*first)->lane_opener();
  if (!opener) {
    for (size_t i = 1; i < wanted && !cancelled() && !superseded(); ++i) {
      auto s = (*first)->open_lane();
      if (!s) {
        note_fewer(extra.size());
        break;
      }
      extra.push_back(std::make_unique<Lane>(Lane{i, std::move(s)}));
    }
    if (extra.empty()) return false;
  } else {
    extra.resize(wanted - 1);
  }
  meter_ = std::make_shared<BatchMeter>(total);
  LaneQueue queue(std::move(jobs));
  auto work = [this, &queue](Lane& lane) {
    while (auto job = queue.take(lane.index, [this] { return cancelled() || superseded(); })) {
      bool handed_back = false;
      Status st = upload_file(lane, *job, handed_back);
      if (queue.ended(lane.index, st, handed_back ? std::move(job) : std::nullopt))
        log("The server took no new log-in for one of the simultaneous transfers; the others go on with its file",
            "info");
      if (handed_back) return;
    }
  };
  sharing_ = is_sftp();
  std::atomic<size_t> logging_in = extra.size(), logged_in = 0;
  std::atomic<bool> refused = false;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < extra.size(); ++i)
    threads.emplace_back([&, i] {
      auto& l = extra[i];
      // Nothing a lane meets may end the program: it ends the batch as the lane's status.
      try {
        if (opener) {
          std::unique_ptr<RemoteSession> s;
          try {
            if (!cancelled() && !superseded()) s = opener();
          } catch (const std::exception&) {
            // a lane that cannot start is one lane fewer
          }
          if (s) {
            ++logged_in;
            l = std::make_unique<Lane>(Lane{i + 1, std::move(s)});
          } else if (!cancelled() && !superseded()) {
            refused = true;
          }
          // the last log-in to end says how many the server took
          if (--logging_in == 0 && refused) note_fewer(logged_in);
          if (!l) return;
        }
        work(*l);
      } catch (const std::exception& e) {
        queue.ended(i + 1, err(std::string("Upload failed: ") + e.what()), std::nullopt);
      }
    });
  work(lane0_);
  for (auto& t : threads) t.join();
  extra.clear();  // their connections end with the batch
  sharing_ = false;
  // Lane 0 may have waited out the Stop with its session over the channel the Stop cut.
  if (!leftovers_.empty()) lane0_.session.reset();
  const auto until = std::chrono::steady_clock::now() + kCleanUpBound;
  for (const auto& path : std::exchange(leftovers_, {})) remove_partial(lane0_, path, until);
  if (auto halted = queue.halted()) result = *halted;
  else result = stop_status_of_batch();
  return true;
}

Status Batch::make_remote_folder(const std::string& remote_path) {
  auto s = session();
  if (!s) return {};
  auto st = (*s)->make_folder(remote_path);
  if (st.is(ErrKind::path_rejected)) return err(ErrKind::path_rejected, "Server rejected path: " + st.error());
  note_folder_made(**s, remote_path, st);
  return {};
}

Status Batch::make_folders_ahead(const std::map<size_t, std::vector<std::string>>& levels) {
  for (const auto& [depth, paths] : levels) {
    if (auto st = stop_status_of_batch(); !st) return st;
    auto s = session();
    if (!s) return {};  // as one folder at a time: the files then meet the lost session
    const auto made = (*s)->make_folders(paths);
    for (size_t i = 0; i < paths.size() && i < made.size(); ++i) {
      note_folder_made(**s, paths[i], made[i]);
    }
  }
  return {};
}

Status Batch::upload_file(Lane& lane, FileJob& job, bool& handed_back) {
  const std::string& local = job.local;
  const std::string& rel = job.rel;
  const std::string& remote_path = job.remote_path;
  struct stat st {};
  if (::stat(local.c_str(), &st) != 0) return err("Meta error: " + last_os_error());
  uint64_t size = static_cast<uint64_t>(st.st_size);
  std::string display = lossy_utf8(final_name(local));
  if (cancelled()) return err(ErrKind::cancelled, kUploadCancelled);
  // Whether a file of that name stood there before, learned once: a Stop removes only what
  // this upload made. In a folder the batch made, nothing did.
  std::optional<bool>& stood_before = job.stood_before;
  if (made_here(remote_path)) stood_before = false;
  bool& sent_part = job.sent_part;
  int& data_failures = job.data_failures;
  for (int& attempt = job.attempt;; ++attempt) {
    if (attempt > 1 && cancelled()) {
      if (sent_part && !stood_before.value_or(false)) leave_after_stop(lane, remote_path, false);
      else if (sent_part) log(shown(remote_path) + " on the server is incomplete: the upload stopped before it was whole", "error", "⚠️ ");
      log_line("⏹️ " + std::string(kUploadCancelled));
      return err(ErrKind::cancelled, kUploadCancelled);
    }
    if (superseded()) return err(ErrKind::superseded, kSupersededText);
    if (attempt > 1 && !std::exchange(job.moved, false)) {
      log("⚠️ Connection lost. Re-establishing connection (Attempt " + std::to_string(attempt) + ")...", "info");
      send("upload-progress", progress_payload(0, "Reconnecting...", display));
      if (lane.index > 0) {
        // A lane logs in again beside the others; a server that takes no more leaves its
        // file to them.
        auto fresh = lane.session ? lane.session->open_lane() : nullptr;
        if (!fresh) {
          handed_back = true;
          return {};
        }
        lane.session = std::move(fresh);
      } else {
        auto fresh = perform_connection(req_.host, req_.port, req_.username, req_.password, req_.tls_mode,
                                        [this] { return cancelled() || superseded(); });
        if (!fresh) {
          // A server that refuses the password now refuses it on every later try as well.
          if (fresh.is(ErrKind::login_refused)) {
            log("Reconnect failed: " + fresh.error(), "error", "❌ ");
            return fresh.err();
          }
          log("Reconnect failed: " + fresh.error() + ". Waiting...", "error", "❌ ");
          wait_before_retry();
          continue;
        }
        lane.session.reset();
        // Other lanes may be sessions over the connection replaced (SFTP channels): it stays
        // until the batch ends.
        if (meter_) replaced_.push_back(std::move(w_.conn));
        w_.conn = std::move(fresh).value();
        watch_.renew();
      }
      log_line("✅ Reconnected successfully.");
      send("upload-log", log_payload("Reconnected successfully.", "success"));
    }
    uint64_t offset = 0;
    bool skipped = false;
    // Under "overwrite" a first attempt sends the file whatever is there: no need to ask.
    bool needs_size = attempt > 1 || req_.conflict_action == "resume" || req_.conflict_action == "skip" || !stood_before;
    auto rs = needs_size ? remote_size(lane, remote_path) : std::nullopt;
    if (!stood_before) stood_before = rs.has_value();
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
        if (meter_) meter_->account(static_cast<int64_t>(size));
        return {};
      }
    }
    if (meter_) meter_->account(static_cast<int64_t>(skipped ? size : offset));
    if (!skipped) {
      sent_part = true;
      auto failed = send_file(lane, local, display, size, offset, remote_path);
      if (failed) {
        std::string e = failed->text;
        if (failed->permanent)
          if (auto why = folder_refusal_for(remote_path)) e = *why;
        if (failed->kind == ErrKind::superseded) return err(ErrKind::superseded, kSupersededText);
        // The user's Stop is no failed attempt: say so and end without the retry wait.
        // The tab logs the cancel itself, once; here it goes to standard output only.
        if (failed->kind == ErrKind::cancelled || cancelled()) {
          // A resume of this upload's own partial file is still this upload's file.
          leave_after_stop(lane, remote_path, stood_before.value_or(false));
          log_line("⏹️ " + std::string(kUploadCancelled));
          return err(ErrKind::cancelled, kUploadCancelled);
        }
        if (failed->kind == ErrKind::path_rejected) return err(ErrKind::path_rejected, e);
        log("Attempt " + std::to_string(attempt) + " failed: " + e, "error", "❌ ");
        // A server that takes the log-in but breaks every data connection would be retried for ever.
        data_failures = failed->kind == ErrKind::data_connection ? data_failures + 1 : 0;
        if (data_failures > kMaxDataConnectionReconnects) {
          std::string stop = "Upload stopped: the data connection failed on the first attempt and on " +
                             std::to_string(kMaxDataConnectionReconnects) + " reconnects after it (" + e + ")";
          log(stop, "error", "❌ ");
          return err(ErrKind::data_connection, stop);
        }
        if (failed->permanent) {
          note_error(e);
          if (meter_) meter_->account(static_cast<int64_t>(size - offset) - static_cast<int64_t>(failed->sent));
          return {};
        }
        if (meter_) meter_->account(-static_cast<int64_t>(offset + failed->sent));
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

std::optional<AttemptError> Batch::send_file(Lane& lane, const std::string& local, const std::string& display,
                                             uint64_t size, uint64_t offset, const std::string& remote_path) {
  if (is_sftp()) return send_sftp(lane, local, display, size, offset, remote_path);
  if (rest_refused_) offset = 0;
  auto r = send_ftp(lane, local, display, size, offset, remote_path);
  if (r && offset > 0 && r->kind == ErrKind::resume_refused) {
    // Storing only the tail would leave a wrong file: send it whole instead.
    rest_refused_ = true;
    log("The server refused to resume " + display + "; sending it whole", "info");
    if (meter_) meter_->account(-static_cast<int64_t>(offset + r->sent));
    r = send_ftp(lane, local, display, size, 0, remote_path);
  }
  return r;
}

std::optional<AttemptError> Batch::send_ftp(Lane& lane, const std::string& local, const std::string& display,
                                            uint64_t size, uint64_t offset, const std::string& remote_path) {
  auto src = open_local_source(local, offset);
  if (!src) return AttemptError{"File open error: " + src.error(), true};
  ProgressTrackingReader reader(std::move(src).value(), reader_settings(), display, size, offset);
  const char* prefix = protocol_ == Protocol::Ftps ? "FTPS Error: " : "FTP Error: ";
  auto s = session(lane);
  if (!s) return AttemptError{prefix + s.error(), false, s.kind()};
  // A server that stalls takes no more bytes, so the reader alone would not see a Stop.
  FtpClient* ftp = ftp_of(lane);
  if (ftp) ftp->watch_stop([this] { return stop_status(progress_); });
  auto failed = (*s)->store(remote_path, offset, [&](char* buf, size_t len) { return reader.read(buf, len); });
  if (ftp) ftp->watch_stop(nullptr);
  if (!failed) return std::nullopt;
  drop_session(lane);  // libcurl may have logged in again, back in the home folder
  const uint64_t sent = reader.bytes_read() - offset;
  const Err& e = failed->err;
  switch (failed->step) {
    case TransferStep::open:
      if (e.kind == ErrKind::path_rejected) return AttemptError{"Server rejected path: " + e.text, false, e.kind, sent};
      return AttemptError{prefix + e.text, false, e.kind, sent};
    case TransferStep::local:
      return AttemptError{prefix + e.text, local_for_good(e), e.kind, sent};
    case TransferStep::remote:
      break;
  }
  return AttemptError{prefix + e.text, e.kind == ErrKind::refused, e.kind, sent};
}

std::optional<AttemptError> Batch::send_sftp(Lane& lane, const std::string& local, const std::string& display,
                                             uint64_t size, uint64_t offset, const std::string& remote_path) {
  auto s = session(lane);
  if (!s) return AttemptError{"SFTP error: " + s.error(), false, s.kind()};
  uint64_t sent = 0;
  auto fail = [&](const std::string& text, bool permanent, ErrKind kind) {
    drop_session(lane);
    return AttemptError{text, permanent, kind, sent};
  };
  auto src = open_local_source(local, offset);
  if (!src) return fail("File open error: " + src.error(), true, src.kind());
  ProgressTrackingReader reader(std::move(src).value(), reader_settings(), display, size, offset);
  auto failed = (*s)->store(remote_path, offset, [&](char* buf, size_t len) { return reader.read(buf, len); });
  if (!failed) return std::nullopt;
  sent = reader.bytes_read() - offset;
  // A status the server answered is its refusal; anything else is a lost session.
  const Err& e = failed->err;
  switch (failed->step) {
    case TransferStep::open:
      return fail("SFTP Open failed: " + e.text, e.kind == ErrKind::refused, e.kind);
    case TransferStep::local:
      return fail("Read error: " + e.text, local_for_good(e), e.kind);
    case TransferStep::remote:
      break;
  }
  return fail("Write error: " + e.text, e.kind == ErrKind::refused, e.kind);
}

}  // namespace

std::optional<uint64_t> check_remote_size(ActiveConnection& c, const std::string& path) {
  auto s = open_session(c);
  if (!s) return std::nullopt;
  return (*s)->size(path);
}

Status run_upload_batch(const UploadRequest& req, ConnectionWrapper& w, const ProgressSettings& progress,
                        const EventEmit& emit) {
  std::lock_guard lock(w.mutex);
  Status st = Batch(req, w, progress, emit).run();
  prune_retired(w.conn);  // the batch's lanes have ended
  return st;
}

}  // namespace lf::transfer
