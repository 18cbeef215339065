// The file-system module: every path argument is checked against the scopes first.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/part_file.hpp"
#include "common/random_bytes.hpp"
#include "common/utf8.hpp"
#include "platform/glob.hpp"
#include "platform/modules.hpp"

namespace lf::platform::modules {

namespace {

constexpr size_t kLinesPerChunk = 1000;

struct FileHandle : Resource {
  int fd = -1;
  explicit FileHandle(int f) : fd(f) {}
  ~FileHandle() override {
    if (fd >= 0) ::close(fd);
  }
};

// Keeps a buffered stream and its position between calls. The mutex is held for a whole chunk,
// since two calls naming the same id would otherwise mix up their lines.
struct LineReader : Resource {
  FILE* f = nullptr;
  std::mutex m;
  explicit LineReader(FILE* file) : f(file) {}
  ~LineReader() override {
    if (f) std::fclose(f);
  }
};

// Turns inotify events into fs-watch events for the app. Its life has three steps: add for each
// path, then start with the resource id, then destruction, which stops the thread. After start,
// add runs solely on that thread, for folders that appear later.
class Watcher : public Resource {
 public:
  Watcher(App& app, int inotify_fd) : app_(app), fd_(inotify_fd) { stop_ = ::eventfd(0, EFD_CLOEXEC); }
  ~Watcher() override {
    // The thread is not joinable when a failed add ended the call before start. Otherwise the
    // eventfd write wakes poll, and the join must finish before the descriptors close, because
    // loop still uses both.
    if (thread_.joinable()) {
      const uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    ::close(stop_);
    ::close(fd_);
  }
  Status add(const std::string& path, bool recursive, const std::function<bool(const std::string&)>& in_scope) {
    // A second watch on the same inode returns the same descriptor, so adding a folder twice keeps
    // a single entry in dirs_, holding the latest path.
    const int wd = ::inotify_add_watch(fd_, path.c_str(),
                                       IN_CREATE | IN_MODIFY | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM |
                                           IN_MOVED_TO | IN_MOVE_SELF | IN_ATTRIB | IN_CLOSE_WRITE);
    if (wd < 0) return err("failed to watch " + path + ": " + last_os_error());
    {
      std::lock_guard lock(m_);
      dirs_[wd] = path;
    }
    // Written without the lock: add runs before the thread exists and afterwards on the thread
    // itself, so loop never reads these two while they change.
    recursive_ = recursive;
    in_scope_ = in_scope;
    if (recursive) {
      std::error_code ec;
      // inotify does not descend by itself, so each subfolder gets its own watch. A folder that
      // cannot be listed ends the walk through ec and the call still succeeds.
      for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        // Links are passed over, as a link to a parent folder would make the walk endless.
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        const std::string child = it->path().string();
        if (in_scope(child)) (void)add(child, true, in_scope);
      }
    }
    return {};
  }
  void start(uint64_t rid) {
    rid_ = rid;
    thread_ = std::thread([this] { loop(); });
  }

 private:
  void loop() {
    alignas(inotify_event) char buf[16384];
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      for (char* at = buf; at < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(at);
        // Records vary in length: ev->len counts the name with its zero padding, or is 0 without a
        // name. A header of 16 bytes and a len of 16 put the next record 32 bytes on. Moving on
        // here, before the body, lets each continue below reach the next record.
        at += sizeof(inotify_event) + ev->len;
        std::string dir;
        {
          std::lock_guard lock(m_);
          auto it = dirs_.find(ev->wd);
          if (it == dirs_.end()) continue;
          dir = it->second;
          // The kernel sends IN_IGNORED once a watch is gone, for instance after its folder was
          // deleted; dropping the entry keeps a dead descriptor from naming a path.
          if (ev->mask & IN_IGNORED) {
            dirs_.erase(it);
            continue;
          }
        }
        const std::string path = ev->len ? dir + "/" + ev->name : dir;
        if (ev->len && !in_scope_(path)) continue;  // hidden entries stay unseen
        // Attribute changes, writes and closes after writing stay modify. Both halves of a move
        // report rename, each with its own path.
        std::string kind = "modify";
        if (ev->mask & IN_CREATE) kind = "create";
        else if (ev->mask & (IN_DELETE | IN_DELETE_SELF)) kind = "remove";
        else if (ev->mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) kind = "rename";
        // add also walks into the new folder, so a whole tree moved in is watched. m_ is free
        // again here, as it must be: add locks it and std::mutex is not recursive.
        if (recursive_ && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && (ev->mask & IN_ISDIR)) (void)add(path, true, in_scope_);
        app_.emit("fs-watch", Json{{"rid", rid_}, {"kind", kind}, {"paths", Json::array({lossy_utf8(path)})}});
      }
    }
  }

  App& app_;
  int fd_;
  int stop_ = -1;
  uint64_t rid_ = 0;
  bool recursive_ = false;
  std::function<bool(const std::string&)> in_scope_;
  std::mutex m_;
  std::map<int, std::string> dirs_;
  std::thread thread_;
};

// The path argument joined to its base folder and checked: ".." first, then the scopes.
Result<std::string> scoped_path(const Ctx& c, const std::string& key, const CallArgs& opts,
                                const std::string& base_key = "baseDir") {
  auto p = c.args.path(key);
  if (!p) return err(p.error());
  if (has_parent_component(*p))
    return err(c.args.invalid(key, "paths with a parent-directory component are not allowed"));
  std::string full = *p;
  auto base = opts.opt_text(base_key);
  if (!base) return err(base.error());
  // Without a base the argument is used as it stands. With a base folder of /b, x/y.txt becomes
  // /b/x/y.txt, and an absolute /x still lands below it as /b//x.
  if (!base->empty()) {
    auto dir = base_directory(c.host, *base);
    if (!dir) return err(c.args.invalid(base_key, dir.error()));
    full = dir.value() + "/" + *p;
  }
  if (auto ok = check_fs_path(full, c.host.fs_scope(), c.host.picked()); !ok) return err(ok.error());
  return full;
}

Result<std::string> read_all(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err("failed to open file at path: " + path + " with error: " + last_os_error());
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const std::string e = last_os_error();
      ::close(fd);
      return err("failed to read file at path: " + path + " with error: " + e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Loops because write may accept part of the data: if 10 bytes are given and 4 taken, the next
// round offers the remaining 6. The descriptor stays the caller's to close.
Status write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_os_error());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// Builds open flags from the options; default_flags supplies what an option leaves unsaid.
// O_WRONLY | O_CREAT | O_APPEND makes write, append and create true by default, while O_RDONLY
// makes them false. On success the caller owns the descriptor.
Result<int> open_for(const std::string& path, const CallArgs& o, int default_flags) {
  int flags = O_CLOEXEC;
  auto read = o.opt_bool("read", false);
  auto write = o.opt_bool("write", (default_flags & O_ACCMODE) != O_RDONLY);
  auto append = o.opt_bool("append", (default_flags & O_APPEND) != 0);
  auto truncate = o.opt_bool("truncate", (default_flags & O_TRUNC) != 0);
  auto create = o.opt_bool("create", (default_flags & O_CREAT) != 0);
  auto create_new = o.opt_bool("createNew", false);
  for (auto* r : {&read, &write, &append, &truncate, &create, &create_new})
    if (!*r) return err(r->error());
  // append implies writing, even with write set to false. create and createNew count only when
  // writing; a read-only open ignores both.
  const bool writes = *write || *append;
  flags |= writes ? (*read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (*append) flags |= O_APPEND;
  if (*truncate && !*append) flags |= O_TRUNC;
  if (*create && writes) flags |= O_CREAT;
  if (*create_new && writes) flags |= O_CREAT | O_EXCL;
  // A write never goes through a link at the last component to wherever it points.
  if (writes) flags |= O_NOFOLLOW;
  mode_t mode = 0644;
  // JSON has no octal numbers, so a mode of 0644 arrives as 420. open applies the process umask to
  // it and uses it just for a file it creates.
  if (o.has("mode") && o.value("mode").is_number_unsigned()) mode = static_cast<mode_t>(o.value("mode").get<uint64_t>() & 07777);
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) return err("failed to open file at path: " + path + " with error: " + last_os_error());
  return fd;
}

Json stat_json(const struct statx& sx) {
  // Whole milliseconds since the epoch: 5 s and 250000000 ns give 5250.
  auto ms = [](const statx_timestamp& t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
  Json j;
  j["isFile"] = S_ISREG(sx.stx_mode);
  j["isDirectory"] = S_ISDIR(sx.stx_mode);
  j["isSymlink"] = S_ISLNK(sx.stx_mode);
  j["size"] = sx.stx_size;
  j["mtime"] = ms(sx.stx_mtime);
  j["atime"] = ms(sx.stx_atime);
  j["birthtime"] = (sx.stx_mask & STATX_BTIME) ? Json(ms(sx.stx_btime)) : Json(nullptr);
  // Looks at the mode bits alone: 0444 is read-only, 0644 is not, whoever asks.
  j["readonly"] = (sx.stx_mode & 0222) == 0;
  j["mode"] = sx.stx_mode & 07777;
  return j;
}

// A file the page writes in pieces (a download): the bytes gather in a hidden file beside the
// path, which replaces the path only with the last piece.
struct PieceWrite : Resource {
  std::mutex m;
  std::string path;
  // Empty once the sequence has ended, by last, discard or a failure; a call that waited for m
  // must test it again.
  std::optional<PartFile> part;
  bool replace = true;
};

std::string write_failed_text(const std::string& path, const std::string& e) {
  return "failed to write file at path: " + path + " with error: " + e;
}

// Puts `data` and the rest of `part` in place of `path`; the mode given, or a new file's.
Status finish_part(PartFile& part, const CallArgs& o, std::string_view data, bool replace) {
  // Bytes and mode go onto the hidden file before commit, so the new content does not appear at
  // the path with another mode first. Unlike in open_for, the mode is not reduced by the umask.
  if (auto w = part.write(data); !w) return w;
  if (o.has("mode") && o.value("mode").is_number_unsigned())
    ::chmod(part.hidden_path().c_str(), static_cast<mode_t>(o.value("mode").get<uint64_t>() & 07777));
  return part.commit(replace);
}

// A whole file: written beside the path and renamed over it, so a reader never sees half of it
// and a link at the path is replaced, not written through.
void write_whole(const Ctx& c, const std::string& path, const CallArgs& o, std::string_view data) {
  auto create = o.opt_bool("create", true);
  auto create_new = o.opt_bool("createNew", false);
  for (auto* r : {&create, &create_new})
    if (!*r) return c.fail(r->error());
  struct stat st {};
  // With create false the file must exist already. lstat counts a dangling link as existing, which
  // fits, because the link itself is replaced.
  if (!*create && !*create_new && ::lstat(path.c_str(), &st) != 0)
    return c.fail("failed to open file at path: " + path + " with error: " + last_os_error());
  auto part = PartFile::create(path);
  if (!part) return c.fail("failed to open file at path: " + path + " with error: " + part.error());
  if (auto done = finish_part(*part, o, data, !*create_new); !done) return c.fail(write_failed_text(path, done.error()));
  c.ok();
}

std::string new_piece_handle() { return random_hex(16); }

// Files the page may be writing in pieces at once: each holds a descriptor and a hidden file
// until its last piece, and nothing ends a sequence the page forgets.
constexpr size_t kMaxPieceWrites = 8;
constexpr std::string_view kPiecePrefix = "fs-piece:";

// "first" starts a hidden file and answers the handle that every later piece of that file
// names, so two writers of one path never mix their pieces; "next" adds to it, "last" adds
// and puts it in place, "discard" drops it. A failed piece drops it too.
void write_piece(const Ctx& c, const std::string& path, const std::string& piece, const CallArgs& o,
                 std::string_view data) {
  if (piece == "first") {
    auto create_new = o.opt_bool("createNew", false);
    if (!create_new) return c.fail(create_new.error());
    struct stat st {};
    // An early refusal, before the page sends the remaining pieces. The file may still appear in
    // the meantime, so replace is kept for the commit.
    if (*create_new && ::lstat(path.c_str(), &st) == 0)
      return c.fail("failed to open file at path: " + path + " with error: " + os_error_text(EEXIST));
    const std::string handle = new_piece_handle();
    if (handle.empty()) return c.fail("failed to open file at path: " + path + " with error: " + os_error_text(EIO));
    const std::string too_many = "failed to open file at path: " + path + " with error: " +
                                 std::to_string(kMaxPieceWrites) +
                                 " files are being written in pieces already; finish or discard one first";
    const std::string prefix(kPiecePrefix);
    // Refused before any hidden file is made; the insertion below decides a race.
    if (c.host.named_count(prefix) >= kMaxPieceWrites) return c.fail(too_many);
    auto part = PartFile::create(path);
    if (!part) return c.fail("failed to open file at path: " + path + " with error: " + part.error());
    if (auto w = part->write(data); !w) {
      part->discard();
      return c.fail(write_failed_text(path, w.error()));
    }
    auto pw = std::make_shared<PieceWrite>();
    pw->path = path;
    pw->part.emplace(std::move(part).value());
    pw->replace = !*create_new;
    // Handed over whole: once answered, the host alone holds the sequence (a refused one goes
    // with its hidden file inside the call).
    if (!c.host.add_named_within(prefix + handle, prefix, kMaxPieceWrites, std::move(pw))) return c.fail(too_many);
    return c.ok(handle);
  }
  if (piece != "next" && piece != "last" && piece != "discard")
    return c.fail(c.args.invalid("options", "unknown piece `" + piece + "`, expected first, next, last or discard"));
  auto handle = o.opt_text("handle");
  if (!handle) return c.fail(handle.error());
  const std::string none = write_failed_text(path, "no file is being written there in pieces");
  // discard succeeds even when nothing is there to drop, so a page may clean up twice or after a
  // failure.
  if (handle->empty()) return piece == "discard" ? c.ok() : c.fail(none);
  const std::string key = std::string(kPiecePrefix) + *handle;
  auto pw = c.host.named<PieceWrite>(key);
  // A handle names one sequence of one path: another path's pieces never join it.
  if (!pw || pw->path != path) return piece == "discard" ? c.ok() : c.fail(none);
  if (piece == "discard") {
    // Leaving the table comes first, so that later calls cannot find the sequence; a call that
    // fetched pw earlier but locks after this one finds part empty.
    c.host.exchange_named(key, nullptr);
    std::lock_guard lock(pw->m);
    pw->part.reset();  // gone before the answer
    return c.ok();
  }
  if (piece == "last") c.host.exchange_named(key, nullptr);
  std::lock_guard lock(pw->m);
  if (!pw->part) return c.fail(none);
  // The mode comes from the options of the last piece, replace from those of the first.
  Status done = piece == "next" ? pw->part->write(data) : finish_part(*pw->part, o, data, pw->replace);
  if (!done) {
    // A failed sequence cannot go on, as a piece may be half written. next still has its key in
    // the table and must give it up to free one of the eight places; last did so above.
    pw->part.reset();
    if (piece == "next") c.host.exchange_named(key, nullptr);
    return c.fail(write_failed_text(path, done.error()));
  }
  if (piece == "last") pw->part.reset();
  c.ok();
}

}  // namespace

// Handles one file-system command. Commands on a resource id come first, as their path was checked
// when the file was opened; rename and watch follow, since they read other path keys; the rest
// share one checked path.
void fs(const Ctx& c) {
  const std::string& cmd = c.command;
  if (cmd == "write") {
    auto rid = c.args.u64("rid");
    if (!rid) return c.fail(rid.error());
    auto h = c.host.resource<FileHandle>(*rid);
    if (!h) return c.fail("resource id " + std::to_string(*rid) + " is invalid");
    auto data = bytes_arg(c.args, "data");
    if (!data) return c.fail(data.error());
    if (auto w = write_all(h->fd, *data); !w) return c.fail(w.error());
    return c.ok(data->size());
  }
  if (cmd == "read_text_file_lines_next") {
    auto rid = c.args.u64("rid");
    if (!rid) return c.fail(rid.error());
    auto r = c.host.resource<LineReader>(*rid);
    if (!r) return c.fail("resource id " + std::to_string(*rid) + " is invalid");
    std::lock_guard lock(r->m);
    Json lines = Json::array();
    char* line = nullptr;
    size_t cap = 0;
    bool done = false;
    // A file of 2500 lines takes three calls: 1000, 1000, then 500 with done true. With exactly
    // 2000 lines the second answer still says done false, and a third brings no lines and done
    // true.
    while (lines.size() < kLinesPerChunk) {
      const ssize_t n = ::getline(&line, &cap, r->f);
      if (n < 0) {
        done = true;
        break;
      }
      std::string s(line, static_cast<size_t>(n));
      if (!s.empty() && s.back() == '\n') s.pop_back();
      if (!s.empty() && s.back() == '\r') s.pop_back();
      lines.push_back(lossy_utf8(s));
    }
    std::free(line);
    return c.ok(Json{{"lines", std::move(lines)}, {"done", done}});
  }

  auto opts = c.args.object("options");
  if (!opts) return c.fail(opts.error());

  if (cmd == "rename") {
    auto from = scoped_path(c, "oldPath", *opts, "oldPathBaseDir");
    if (!from) return c.fail(from.error());
    auto to = scoped_path(c, "newPath", *opts, "newPathBaseDir");
    if (!to) return c.fail(to.error());
    // Never replaces an entry that already exists.
    if (::renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) != 0) {
      int e = errno;
      // EINVAL or ENOSYS can mean that the file system or the kernel lacks RENAME_NOREPLACE, so
      // the target is looked up and a plain rename tried. A rename invalid for another reason
      // fails again there with its own errno.
      if (e == EINVAL || e == ENOSYS) {
        struct stat st;
        if (::lstat(to->c_str(), &st) == 0) e = EEXIST;
        else e = ::rename(from->c_str(), to->c_str()) == 0 ? 0 : errno;
      }
      if (e != 0) return c.fail("failed to rename " + *from + " to " + *to + ": " + os_error_text(e));
    }
    return c.ok();
  }
  if (cmd == "watch") {
    auto paths = c.args.paths("paths");
    if (!paths) return c.fail(paths.error());
    auto recursive = opts->opt_bool("recursive", false);
    if (!recursive) return c.fail(recursive.error());
    const int ifd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (ifd < 0) return c.fail("failed to watch: " + last_os_error());
    // w owns ifd from here: each early return below destroys the Watcher, which closes the
    // descriptor and with it the watches made so far.
    auto w = std::make_shared<Watcher>(c.host.app(), ifd);
    PlatformHost* host = &c.host;
    // Scopes and picked paths are asked for anew at each call, not fixed when the watch begins.
    // The host is captured by pointer because c ends with this call while the Watcher lives on.
    auto in_scope = [host](const std::string& p) { return check_fs_path(p, host->fs_scope(), host->picked()).ok(); };
    for (const auto& p : *paths) {
      Json one = c.args.raw();
      one["path"] = p;
      CallArgs single(one, cmd);
      Ctx sub{c.host, c.caller, c.grant, c.command, single, c.reply};
      auto full = scoped_path(sub, "path", *opts);
      if (!full) return c.fail(full.error());
      if (auto a = w->add(*full, *recursive, in_scope); !a) return c.fail(a.error());
    }
    // The id must exist before start, as events carry it. Changes made in between wait in the
    // inotify queue until the thread reads them.
    const uint64_t rid = c.host.add_resource(w);
    w->start(rid);
    return c.ok(rid);
  }

  auto p = scoped_path(c, "path", *opts);
  if (!p) return c.fail(p.error());
  const std::string& path = *p;

  if (cmd == "exists") {
    struct stat st;
    return c.ok(::stat(path.c_str(), &st) == 0);
  }
  if (cmd == "mkdir") {
    auto recursive = opts->opt_bool("recursive", false);
    if (!recursive) return c.fail(recursive.error());
    mode_t mode = 0777;
    if (opts->value("mode").is_number_unsigned()) mode = static_cast<mode_t>(opts->value("mode").get<uint64_t>() & 07777);
    if (*recursive) {
      std::error_code ec;
      // Creates missing parents and accepts a folder that exists, whereas the plain mkdir below
      // fails with EEXIST.
      std::filesystem::create_directories(path, ec);
      if (ec) return c.fail("failed to create folder " + path + ": " + os_error_text(ec));
      return c.ok();
    }
    if (::mkdir(path.c_str(), mode) != 0) return c.fail("failed to create folder " + path + ": " + last_os_error());
    return c.ok();
  }
  if (cmd == "read_dir") {
    DIR* d = ::opendir(path.c_str());
    if (!d) return c.fail("failed to read folder " + path + ": " + last_os_error());
    Json out = Json::array();
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      // Looks at the entry itself, not a link's target. An entry that vanished since readdir is
      // still listed, with all three flags false.
      const bool have = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      out.push_back(Json{{"name", lossy_utf8(name)},
                         {"isDirectory", have && S_ISDIR(st.st_mode)},
                         {"isFile", have && S_ISREG(st.st_mode)},
                         {"isSymlink", have && S_ISLNK(st.st_mode)}});
    }
    ::closedir(d);
    return c.ok(std::move(out));
  }
  if (cmd == "read_file" || cmd == "read_text_file") {
    auto data = read_all(path);
    if (!data) return c.fail(data.error());
    if (cmd == "read_text_file") return c.ok(lossy_utf8(*data));
    Json arr = Json::array();
    // An array of numbers, so Hi becomes [72,105]. The unsigned type matters: byte 0xFF must give
    // 255, not -1.
    for (unsigned char ch : *data) arr.push_back(ch);
    return c.ok(std::move(arr));
  }
  if (cmd == "read_text_file_lines") {
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return c.fail("failed to open file at path: " + path + " with error: " + last_os_error());
    return c.ok(c.host.add_resource(std::make_shared<LineReader>(f)));
  }
  if (cmd == "write_file") {
    auto data = bytes_arg(c.args, "data");
    if (!data) return c.fail(data.error());
    auto piece = opts->opt_text("piece");
    if (!piece) return c.fail(piece.error());
    if (!piece->empty()) return write_piece(c, path, *piece, *opts, *data);
    auto append = opts->opt_bool("append", false);
    if (!append) return c.fail(append.error());
    if (!*append) return write_whole(c, path, *opts, *data);
    // Appending writes straight to the file, as the existing content has to stay; no hidden file
    // is used here.
    auto fd = open_for(path, *opts, O_WRONLY | O_CREAT | O_APPEND);
    if (!fd) return c.fail(fd.error());
    auto w = write_all(*fd, *data);
    ::close(*fd);
    if (!w) return c.fail("failed to write file at path: " + path + " with error: " + w.error());
    return c.ok();
  }
  if (cmd == "create" || cmd == "open") {
    auto fd = cmd == "create" ? open_for(path, CallArgs(Json::object(), cmd), O_WRONLY | O_CREAT | O_TRUNC)
                              : open_for(path, *opts, O_RDONLY);
    if (!fd) return c.fail(fd.error());
    return c.ok(c.host.add_resource(std::make_shared<FileHandle>(*fd)));
  }
  if (cmd == "remove") {
    auto recursive = opts->opt_bool("recursive", false);
    if (!recursive) return c.fail(recursive.error());
    struct stat st;
    // lstat, so a link to a folder goes to unlink below and its target is left alone.
    if (::lstat(path.c_str(), &st) != 0) return c.fail("failed to remove " + path + ": " + last_os_error());
    if (S_ISDIR(st.st_mode)) {
      if (*recursive) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);  // links inside are removed, not followed
        if (ec) return c.fail("failed to remove " + path + ": " + os_error_text(ec));
      } else if (::rmdir(path.c_str()) != 0) {
        return c.fail("failed to remove " + path + ": " + last_os_error());
      }
    } else if (::unlink(path.c_str()) != 0) {
      return c.fail("failed to remove " + path + ": " + last_os_error());
    }
    return c.ok();
  }
  if (cmd == "stat") {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
      return c.fail("failed to get information about " + path + ": " + last_os_error());
    return c.ok(stat_json(sx));
  }
  c.fail(unknown_command_text(cmd));
}

}  // namespace lf::platform::modules
