#include "media/import.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "common/app_paths.hpp"
#include "common/move_noreplace.hpp"
#include "common/mounts.hpp"
#include "common/os_error.hpp"
#include "common/fd.hpp"
#include "common/paths.hpp"
#include "common/staged_entry.hpp"
#include "common/utf8.hpp"

namespace lf::media {

std::atomic<bool> CANCEL_IMPORT{false};

namespace {

bool cancelled() { return CANCEL_IMPORT.load(std::memory_order_relaxed); }

uint64_t dir_size(const std::string& path, std::set<std::pair<dev_t, ino_t>>& walked, uint64_t* files = nullptr) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return 0;
  uint64_t sum = 0;
  while (dirent* de = ::readdir(d)) {
    if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, "..")) continue;
    const std::string full = join(path, de->d_name);
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (walked.insert({st.st_dev, st.st_ino}).second) sum += dir_size(full, walked, files);
    } else {
      sum += static_cast<uint64_t>(st.st_size);
      if (files && S_ISREG(st.st_mode)) ++*files;
    }
  }
  ::closedir(d);
  return sum;
}

bool exists_entry(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// How a file's bytes travel: inside the file system, from page cache to page cache across file
// systems, or through a small buffer that stays in the CPU's cache.
enum class CopyWay { kernel_range, sendfile, buffer };

constexpr size_t kCopyBuffer = 128u << 10;

bool unsupported(int e) { return e == EXDEV || e == ENOSYS || e == EINVAL || e == EOPNOTSUPP || e == EPERM; }

// Copies up to `len` bytes from `in` to `out` at their file positions, falling back a way when
// the kernel refuses one. Answers the count (short only at the end) or -1 with errno set.
ssize_t copy_chunk(int in, int out, size_t len, CopyWay& way, ImportRun& run) {
  size_t done = 0;
  while (done < len) {
    if (way == CopyWay::kernel_range || way == CopyWay::sendfile) {
      const ssize_t n = way == CopyWay::kernel_range ? ::copy_file_range(in, nullptr, out, nullptr, len - done, 0)
                                                     : ::sendfile(out, in, nullptr, len - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (!unsupported(errno)) return -1;
      way = way == CopyWay::kernel_range ? CopyWay::sendfile : CopyWay::buffer;
      continue;
    }
    if (run.buffer.size() < kCopyBuffer) run.buffer.resize(kCopyBuffer);
    const ssize_t n = ::read(in, run.buffer.data(), std::min(len - done, run.buffer.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, run.buffer.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      off += w;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Whether the existing entry at `path` is the source itself or a regular file of the same bytes.
bool same_content(int src_fd, const struct stat& src_st, const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_dev == src_st.st_dev && st.st_ino == src_st.st_ino) return true;
  if (st.st_size != src_st.st_size) return false;
  Fd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (other.get() < 0) return false;
  constexpr size_t kBlock = 1u << 20;
  auto a = std::make_unique<char[]>(kBlock), b = std::make_unique<char[]>(kBlock);
  off_t off = 0;
  while (true) {
    const ssize_t na = ::pread(src_fd, a.get(), kBlock, off);
    const ssize_t nb = ::pread(other.get(), b.get(), kBlock, off);
    if (na < 0 || nb < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(a.get(), b.get(), static_cast<size_t>(na)) != 0) return false;
    off += na;
  }
}

// The n-th alternative of a file name: IMG_0412.ARW -> IMG_0412_<n>.ARW, README -> README_<n>.
std::string numbered(const std::string& name, unsigned n) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return name + "_" + std::to_string(n);
  return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}

void report(ImportRun& run, const std::string& name) {
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
  Json p = Json::object();
  p["current_file"] = name;
  p["bytes_copied"] = run.copied;
  p["total_bytes"] = run.total;
  p["bytes_per_second"] = secs > 0 ? static_cast<double>(run.copied) / secs : 0.0;
  if (run.emit) run.emit(p);
}

// Keeps one descriptor per file system written to, so success can wait for its data.
void remember_device(ImportRun& run, int fd, dev_t dev) {
  for (const auto& d : run.devices)
    if (d.first == static_cast<uint64_t>(dev)) return;
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup >= 0) run.devices.emplace_back(static_cast<uint64_t>(dev), dup);
}

// The nearest existing ancestor resolved, with the rest appended as given.
std::string resolve_loosely(const std::string& path) {
  std::string head = path, tail;
  while (true) {
    char buf[PATH_MAX];
    if (::realpath(head.empty() ? "." : head.c_str(), buf)) {
      std::string r = buf;
      if (!tail.empty()) r = join(r, tail);
      return r;
    }
    const auto slash = head.find_last_of('/');
    if (slash == std::string::npos) {
      tail = tail.empty() ? head : join(head, tail);
      head.clear();
      continue;
    }
    const std::string part = head.substr(slash + 1);
    if (!part.empty() && part != ".") tail = tail.empty() ? part : join(part, tail);
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

bool inside_or_equal(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  const std::string prefix = outer == "/" ? "/" : outer + "/";
  return inner.compare(0, prefix.size(), prefix) == 0;
}

// Whether one syncfs is known to flush every file of the file system: FUSE (before the kernel
// passed it on) and network file systems may answer it without writing, so there each file is
// flushed on its own.
bool syncfs_flushes(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546UL:  // FUSE
    case 0x6969UL:      // NFS
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x517BUL:      // SMB
    case 0x564C:        // NCP
      return false;
    default:
      return true;
  }
}

// The mounted volume the sources lie on, to tell a pulled card from any other failure.
struct SourceVolume {
  std::string mount_point;
  dev_t dev = 0;
  bool known = false;
};

SourceVolume volume_of(const std::string& source) {
  SourceVolume v;
  char buf[PATH_MAX];
  if (!::realpath(source.c_str(), buf)) return v;
  const std::string real = buf;
  for (const auto& m : read_mountinfo())
    if (inside_or_equal(real, m.mount_point) && m.mount_point.size() >= v.mount_point.size()) v.mount_point = m.mount_point;
  struct stat st;
  if (v.mount_point.empty() || v.mount_point == "/" || ::stat(v.mount_point.c_str(), &st) != 0) return SourceVolume{};
  v.dev = st.st_dev;
  v.known = true;
  return v;
}

// Gone from the mount table, or another file system now at its mount point.
bool volume_gone(const SourceVolume& v) {
  if (!v.known) return false;
  const auto table = read_mountinfo();
  if (table.empty()) return false;  // the table could not be read: no grounds to say so
  const bool listed = std::any_of(table.begin(), table.end(), [&](const MountEntry& m) { return m.mount_point == v.mount_point; });
  struct stat st;
  return !listed || ::stat(v.mount_point.c_str(), &st) != 0 || st.st_dev != v.dev;
}

}  // namespace

struct PendingCopy {
  StagedEntry staged;
  struct stat src_st {};  // to tell the source itself under the name
  std::string dst_dir, dst_name;
  uint64_t unwritten = 0;  // bytes not yet known to be written back when handed over
};

struct Landing {
  std::mutex m;
  std::condition_variable changed;  // copies handed over, taken, or the run closing
  std::vector<std::shared_ptr<PendingCopy>> queue;
  uint64_t unlanded = 0;  // bytes handed over, neither known written back nor landed
  bool closing = false;
  std::atomic<bool> failed{false};
  Status failure;  // the first; set once, read by the copier only after `failed`
  std::thread thread;
};

ImportRun::ImportRun() = default;
ImportRun::~ImportRun() { (void)finish_landing(*this); }

namespace {

// Copies handed over but not yet taken by the landing thread: each holds its hidden file open,
// so the copier waits beyond this many rather than run out of descriptors.
constexpr size_t kQueuedCopies = 128;
// How far the copy may run ahead of the disk: the bytes handed over that were neither written
// back nor landed yet, and those of the file being copied not yet written back. A Stop or a
// pulled card then waits for that much at most to be flushed, whatever the dirty limits of a
// large memory allow.
constexpr uint64_t kUnlandedBytes = 256u << 20;
constexpr off_t kWriteBehind = off_t(32) << 20;

// A whole batch is flushed with one syncfs per file system instead of one fsync per file:
// every byte is still on the disk before its file takes its name. A failed flush lands
// nothing, so no file of the batch shows under its name unflushed.
Status land_batch(std::vector<std::shared_ptr<PendingCopy>>& batch, std::atomic<uint64_t>& files_done) {
  std::vector<dev_t> synced, refused;
  for (auto& p : batch) {
    struct stat st;
    if (::fstat(p->staged.fd(), &st) != 0) continue;  // commit flushes it on its own
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) {
      p->staged.mark_flushed();
      continue;
    }
    if (std::find(refused.begin(), refused.end(), st.st_dev) != refused.end()) continue;
    if (!syncfs_flushes(p->staged.fd())) {
      refused.push_back(st.st_dev);
      continue;
    }
    if (::syncfs(p->staged.fd()) != 0) return err(os_error_text(errno));  // the hidden copies go with `batch`
    synced.push_back(st.st_dev);
    p->staged.mark_flushed();
  }
  Status first;
  for (auto& p : batch) {
    Status s;
    for (unsigned n = 0;;) {
      const std::string target = n == 0 ? join(p->dst_dir, p->dst_name) : join(p->dst_dir, numbered(p->dst_name, n));
      const int rc = p->staged.commit(target, false);
      if (rc == 0) {
        ++files_done;
        break;
      }
      if (rc != EEXIST) {
        s = err(os_error_text(rc));
        break;
      }
      // The complete copy holds the source's bytes; the staged copy goes with `p`.
      if (same_content(p->staged.fd(), p->src_st, target)) {
        ++files_done;
        break;
      }
      if (++n >= kMaxFreeNameTries) {
        s = err(ErrKind::exists, no_free_name_text(p->dst_dir, p->dst_name));
        break;
      }
    }
    if (!s && first) first = s;
  }
  return first;
}

// Lands whatever was handed over since its last batch, until the run closes and nothing is
// left; after a failure the rest is dropped unlanded.
void land_loop(Landing& l, std::atomic<uint64_t>& files_done) {
  std::unique_lock lock(l.m);
  for (;;) {
    l.changed.wait(lock, [&] { return l.closing || !l.queue.empty(); });
    if (l.queue.empty()) return;
    std::vector<std::shared_ptr<PendingCopy>> batch;
    batch.swap(l.queue);
    lock.unlock();
    l.changed.notify_all();
    Status s = l.failed ? Status{} : land_batch(batch, files_done);
    uint64_t bytes = 0;
    for (const auto& p : batch) bytes += p->unwritten;
    batch.clear();
    lock.lock();
    l.unlanded -= std::min(l.unlanded, bytes);
    l.changed.notify_all();
    if (!s && !l.failed) {
      l.failure = std::move(s);
      l.failed = true;
    }
  }
}

// The landing thread's first failure, once there is one.
Status landing_failure(const ImportRun& run) {
  if (run.landing && run.landing->failed.load()) return run.landing->failure;
  return {};
}

// Hands a complete copy to the landing thread, started with the run's first one; without a
// thread to be had it lands here at once.
Status hand_over(ImportRun& run, std::shared_ptr<PendingCopy> p) {
  if (!run.landing) {
    auto l = std::make_unique<Landing>();
    try {
      l->thread = std::thread(land_loop, std::ref(*l), std::ref(run.files_done));
    } catch (const std::system_error&) {
      std::vector<std::shared_ptr<PendingCopy>> one{std::move(p)};
      return land_batch(one, run.files_done);
    }
    run.landing = std::move(l);
  }
  Landing& l = *run.landing;
  {
    std::unique_lock lock(l.m);
    l.changed.wait(lock, [&] { return l.queue.size() < kQueuedCopies || l.failed; });
    if (l.failed) return l.failure;
    l.unlanded += p->unwritten;
    l.queue.push_back(std::move(p));
  }
  l.changed.notify_all();
  std::unique_lock lock(l.m);
  l.changed.wait(lock, [&] { return l.unlanded < kUnlandedBytes || l.failed; });
  if (l.failed) return l.failure;
  return {};
}

}  // namespace

Status finish_landing(ImportRun& run) {
  if (!run.landing) return {};
  Landing& l = *run.landing;
  {
    std::lock_guard lock(l.m);
    l.closing = true;
  }
  l.changed.notify_all();
  l.thread.join();
  Status s = std::move(l.failure);
  run.landing.reset();
  return s;
}

std::string import_stopped_text(const std::string& what, uint64_t done, uint64_t total) {
  return what + ": " + std::to_string(done) + " of " + std::to_string(total) + " files copied, the rest not copied";
}

std::string card_removed_text(uint64_t done, uint64_t total) { return import_stopped_text("The card was removed", done, total); }

namespace {

// What stopped an import, in the photographer's words where the system's lead nowhere.
std::string stop_cause(const std::string& error, const std::string& destination) {
  if (error == os_error_text(ENOSPC) || error == os_error_text(EDQUOT))
    return "The disk being imported to is full (" + lossy_utf8(destination) + ")";
  if (error == os_error_text(ENOENT)) {
    struct stat st;
    return ::stat(destination.c_str(), &st) == 0 ? "Files being imported are no longer on the card"
                                                 : "The folder being imported to is gone (" + lossy_utf8(destination) + ")";
  }
  return error;
}

}  // namespace

uint64_t get_dir_size(const std::string& path) {
  std::set<std::pair<dev_t, ino_t>> walked;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) walked.insert({st.st_dev, st.st_ino});
  return dir_size(path, walked);
}

Status copy_with_progress(const std::string& src, const std::string& dst, ImportRun& run) {
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return err(last_os_error());
  struct stat src_st;
  if (::fstat(in.get(), &src_st) != 0) return err(last_os_error());
  if (S_ISDIR(src_st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(src_st.st_mode)) return {};  // devices, pipes and sockets are no media
  ::fcntl(in.get(), F_SETFL, 0);
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  const std::string name = lossy_utf8(entry_name(src));
  const auto slash = dst.find_last_of('/');
  const std::string dst_dir = slash == std::string::npos ? std::string(".") : dst.substr(0, slash == 0 ? 1 : slash);
  const std::string dst_name = slash == std::string::npos ? dst : dst.substr(slash + 1);

  // Never replace: the first free name wins, and a name already holding these bytes means the
  // file was imported before.
  unsigned n = 0;
  auto candidate = [&] { return n == 0 ? dst : join(dst_dir, numbered(dst_name, n)); };
  std::string target = dst;
  auto next_name = [&]() -> Status {
    if (++n >= kMaxFreeNameTries) return err(ErrKind::exists, no_free_name_text(dst_dir, dst_name));
    target = candidate();
    return {};
  };
  while (exists_entry(target)) {
    if (same_content(in.get(), src_st, target)) {
      run.copied += static_cast<uint64_t>(src_st.st_size);
      ++run.files_done;
      if (src_st.st_size > 0) report(run, name);
      return {};
    }
    if (auto s = next_name(); !s) return s;
  }
  if (cancelled()) return err(ErrKind::cancelled, kCancelled);
  if (auto failed = landing_failure(run); !failed) return failed;

  // The bytes go under a hidden name and take the real one only when complete and flushed.
  StagedEntry out;
  if (const int e = out.create(dst_dir, false, 0666); e != 0) return err(os_error_text(e));
  struct stat out_st;
  const bool have_out_st = ::fstat(out.fd(), &out_st) == 0;
  const std::pair<uint64_t, uint64_t> devs{static_cast<uint64_t>(src_st.st_dev),
                                           have_out_st ? static_cast<uint64_t>(out_st.st_dev) : 0};
  const auto known = run.copy_way.find(devs);
  CopyWay way = known != run.copy_way.end() ? static_cast<CopyWay>(known->second) : CopyWay::kernel_range;
  off_t at = 0, written_back = 0;
  for (;;) {
    const ssize_t got = copy_chunk(in.get(), out.fd(), kImportChunk, way, run);
    if (got < 0) return err(last_os_error());
    if (got == 0) break;
    // Writing back starts with each chunk, so the disk is busy while the next one is read;
    // what lies further back than kWriteBehind is waited for.
    ::sync_file_range(out.fd(), at, got, SYNC_FILE_RANGE_WRITE);
    at += got;
    if (at - written_back > kWriteBehind) {
      ::sync_file_range(out.fd(), written_back, at - kWriteBehind - written_back,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      written_back = at - kWriteBehind;
    }
    run.copied += static_cast<uint64_t>(got);
    report(run, name);
    if (cancelled()) return err(ErrKind::cancelled, kCancelled);
    if (auto failed = landing_failure(run); !failed) return failed;
    if (static_cast<size_t>(got) < kImportChunk) break;
  }
  if (have_out_st) {
    run.copy_way[devs] = static_cast<int>(way);
    remember_device(run, out.fd(), out_st.st_dev);
  }
  // The flush and the rename follow on the landing thread.
  auto p = std::make_shared<PendingCopy>();
  p->staged = std::move(out);
  p->src_st = src_st;
  p->dst_dir = dst_dir;
  p->dst_name = n == 0 ? dst_name : numbered(dst_name, n);
  p->unwritten = static_cast<uint64_t>(at - written_back);
  return hand_over(run, std::move(p));
}

Status copy_dir_recursive_with_progress(const std::string& src, const std::string& dst, ImportRun& run) {
  struct stat st;
  if (::stat(dst.c_str(), &st) != 0)
    if (auto made = create_dirs(dst); !made) return made;
  if (run.swept.insert(dst).second) sweep_staging(dst);
  DIR* d = ::opendir(src.c_str());
  if (!d) return err(last_os_error());
  std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
  while (dirent* de = ::readdir(d)) {
    if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, "..")) continue;
    if (cancelled()) return err(ErrKind::cancelled, kCancelled);
    const std::string from = join(src, de->d_name);
    const std::string to = join(dst, de->d_name);
    struct stat es;
    if (::lstat(from.c_str(), &es) != 0) return err(last_os_error());
    // A link is copied as the file it leads to and never walked into, so a walk cannot loop.
    Status s = S_ISDIR(es.st_mode) ? copy_dir_recursive_with_progress(from, to, run) : copy_with_progress(from, to, run);
    if (!s) return s;
  }
  return {};
}

Status copy_media(const std::vector<std::string>& sources, const std::string& destination, ProgressSink emit) {
  CANCEL_IMPORT.store(false, std::memory_order_relaxed);
  ImportRun run;
  run.emit = std::move(emit);

  const std::string dest_real = resolve_loosely(destination);
  for (const auto& s : sources) {
    struct stat st;
    if (::stat(s.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      char buf[PATH_MAX];
      if (::realpath(s.c_str(), buf) && inside_or_equal(dest_real, buf))
        return err("Cannot import into " + lossy_utf8(destination) + ": it lies inside the source folder " +
                   lossy_utf8(s));
      std::set<std::pair<dev_t, ino_t>> walked;
      walked.insert({st.st_dev, st.st_ino});
      run.total += dir_size(s, walked, &run.files_total);
    } else {
      run.total += static_cast<uint64_t>(st.st_size);
      if (S_ISREG(st.st_mode)) ++run.files_total;
    }
  }
  const SourceVolume card = sources.empty() ? SourceVolume{} : volume_of(sources.front());

  struct stat dst_st;
  if (::stat(destination.c_str(), &dst_st) != 0)
    if (auto made = create_dirs(destination); !made) return made;
  // What a killed import left under hidden names goes before anything is compared.
  if (run.swept.insert(destination).second) sweep_staging(destination);

  run.start = std::chrono::steady_clock::now();
  auto close_devices = [&] {
    (void)finish_landing(run);  // what was copied completely before a cancel or a failure stays
    for (auto& d : run.devices) ::close(d.second);
    run.devices.clear();
  };
  for (const auto& s : sources) {
    if (cancelled()) {
      close_devices();
      return err(ErrKind::cancelled, kCancelled);
    }
    struct stat st;
    Status r = (::stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                   ? copy_dir_recursive_with_progress(s, destination, run)
                   : copy_with_progress(s, join(destination, entry_name(s)), run);
    if (!r) {
      close_devices();
      if (r.is(ErrKind::cancelled)) return r;
      if (volume_gone(card)) return err(ErrKind::not_found, card_removed_text(run.files_done, run.files_total));
      return err(r.kind(), import_stopped_text(stop_cause(r.error(), destination), run.files_done, run.files_total));
    }
  }
  // The card may be wiped once this answers: every copied byte must be on the disk first.
  if (auto landed = finish_landing(run); !landed) {
    close_devices();
    return err(landed.kind(), import_stopped_text(stop_cause(landed.error(), destination), run.files_done,
                                                   run.files_total));
  }
  for (auto& d : run.devices) {
    if (::syncfs(d.second) != 0) {
      const int e = errno;
      close_devices();
      return err(os_error_text(e));
    }
  }
  close_devices();
  return {};
}

}  // namespace lf::media
