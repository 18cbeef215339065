#include "transfer/download.hpp"

#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/log.hpp"
#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "transfer/listing_parse.hpp"
#include "transfer/remote_ops.hpp"

namespace lf::transfer {

namespace {

constexpr size_t kSftpChunk = 1 << 20;

// A file being downloaded: a temporary name beside the target, renamed over it by `commit`,
// removed when abandoned.
class PartFile {
 public:
  static Result<PartFile> create(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmpl = dir + "/." + name + ".lfpart-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return err(last_os_error());
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return PartFile(fd, buf.data(), target);
  }
  PartFile(PartFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), tmp_(std::move(o.tmp_)), target_(o.target_) {}
  ~PartFile() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(tmp_.c_str());
    }
  }
  Status write(const char* data, size_t len) {
    while (len > 0) {
      ssize_t n = ::write(fd_, data, len);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return err(last_os_error());
      data += n;
      len -= static_cast<size_t>(n);
    }
    return {};
  }
  Status commit() {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      std::string e = last_os_error();
      fd_ = -1;
      ::unlink(tmp_.c_str());
      return err(e);
    }
    fd_ = -1;
    // rename replaces a planted link itself, never what it points to.
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
      std::string e = last_os_error();
      ::unlink(tmp_.c_str());
      return err(e);
    }
    return {};
  }

 private:
  PartFile(int fd, std::string tmp, std::string target) : fd_(fd), tmp_(std::move(tmp)), target_(std::move(target)) {}
  int fd_;
  std::string tmp_, target_;
};

Status make_local_dir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // A link here could lead the walk outside the chosen folder.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return err(os_error_text(EEXIST));
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return err(os_error_text(ec));
  return {};
}

// RETR `remote` through the reader into the part file.
Status ftp_copy(FtpClient& ftp, const std::string& remote, const std::string& display, uint64_t total,
                PartFile& out, const ProgressSettings& progress) {
  ProgressTrackingReader reader(nullptr, progress, display, total);
  return ftp.retrieve(remote, [&](const char* data, size_t len) -> Status {
    if (auto st = reader.before_read(); !st) return st;
    if (auto st = out.write(data, len); !st) return st;
    reader.after_read(len);
    return {};
  });
}

std::optional<uint64_t> ftp_size(FtpClient& ftp, const std::string& path) {
  auto r = ftp.commands({"TYPE I", "SIZE " + path});
  if (!r || (*r)[1].code != 213 || (*r)[1].line.size() < 5) return std::nullopt;
  return parse_unsigned((*r)[1].line.substr(4));
}

class SftpFileSource : public ByteSource {
 public:
  SftpFileSource(SftpChannel& ch, LIBSSH2_SFTP_HANDLE* h) : ch_(ch), h_(h) {}
  Result<size_t> read(char* buf, size_t len) override {
    ssize_t n = libssh2_sftp_read(h_, buf, len);
    if (n < 0) return err(ch_.last_error());
    return static_cast<size_t>(n);
  }

 private:
  SftpChannel& ch_;
  LIBSSH2_SFTP_HANDLE* h_;
};

// Copies an open remote file through the reader into the part file.
Status sftp_copy(SftpChannel& ch, LIBSSH2_SFTP_HANDLE* fh, const std::string& display, uint64_t total,
                 PartFile& out, const ProgressSettings& progress) {
  ProgressTrackingReader reader(std::make_unique<SftpFileSource>(ch, fh), progress, display, total);
  std::vector<char> buf(kSftpChunk);
  while (true) {
    auto n = reader.read(buf.data(), buf.size());
    if (!n) return err(n.error());
    if (*n == 0) return {};
    if (auto st = out.write(buf.data(), *n); !st) return st;
  }
}

void log_unsafe(const std::string& folder) {
  log_line("⚠️ [Lumenfold] Skipping an unsafe remote name in " + lossy_utf8(folder));
}

}  // namespace

Status ftp_download_recursive(FtpClient& ftp, const std::string& remote, const std::string& local,
                              const ProgressSettings& progress) {
  if (auto st = make_local_dir(local); !st) return err("Create dir failed: " + st.error());
  if (has_line_break_or_nul(remote)) return {};
  auto cwd = ftp.command("CWD " + remote);
  if (!cwd || !cwd->ok()) return {};
  auto lines = ftp.list();
  if (lines.is(ErrKind::path_rejected)) return {};
  if (!lines) return Err{"Download failed: " + lines.error(), lines.kind()};
  for (const auto& line : *lines) {
    auto e = parse_ftp_entry(line);
    if (!e) continue;
    if (!is_safe_remote_name(e->name)) {
      log_unsafe(remote);
      continue;
    }
    if (progress.cancel->load()) return err("Cancelled");
    if (progress.session->load() != progress.session_at_start) return err(kSupersededText);
    std::string rchild = join_remote(remote, e->name);
    std::string lchild = local + "/" + e->name;
    if (e->is_dir) {
      if (auto st = ftp_download_recursive(ftp, rchild, lchild, progress); !st) return st;
      continue;
    }
    uint64_t total = ftp_size(ftp, rchild).value_or(0);
    auto part = PartFile::create(lchild);
    if (!part) return err("File create failed: " + part.error());
    if (auto st = ftp_copy(ftp, rchild, e->name, total, *part, progress); !st)
      return err("Download failed: " + st.error());
    if (auto st = part->commit(); !st) return err("File create failed: " + st.error());
  }
  return {};
}

Status sftp_download_recursive(SftpChannel& ch, const std::string& remote, const std::string& local,
                               const ProgressSettings& progress) {
  if (auto st = make_local_dir(local); !st) return err("Failed to create local dir: " + st.error());
  LIBSSH2_SFTP_HANDLE* dir = libssh2_sftp_open_ex(ch.raw(), remote.data(), static_cast<unsigned>(remote.size()), 0,
                                                  0, LIBSSH2_SFTP_OPENDIR);
  if (!dir) return err("Failed to read remote dir: " + ch.last_error());
  struct Item {
    std::string name;
    LIBSSH2_SFTP_ATTRIBUTES attrs;
  };
  std::vector<Item> items;
  std::vector<char> name(4096);
  while (true) {
    LIBSSH2_SFTP_ATTRIBUTES a{};
    int n = libssh2_sftp_readdir_ex(dir, name.data(), name.size(), nullptr, 0, &a);
    if (n == 0) break;
    if (n < 0) {
      std::string e = ch.last_error();
      libssh2_sftp_closedir(dir);
      return err("Failed to read remote dir: " + e);
    }
    items.push_back({std::string(name.data(), static_cast<size_t>(n)), a});
  }
  libssh2_sftp_closedir(dir);
  for (const auto& it : items) {
    if (progress.cancel->load()) return err("Download cancelled");
    if (progress.session->load() != progress.session_at_start) return err(kSupersededText);
    if (it.name == "." || it.name == "..") continue;
    if (!is_safe_remote_name(it.name)) {
      log_unsafe(remote);
      continue;
    }
    if (!is_valid_utf8(it.name)) return err("Invalid filename string");
    std::string rchild = join_remote(remote, it.name);
    std::string lchild = local + "/" + it.name;
    bool is_dir = (it.attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && (it.attrs.permissions & 0170000) == 0040000;
    if (is_dir) {
      if (auto st = sftp_download_recursive(ch, rchild, lchild, progress); !st) return st;
      continue;
    }
    LIBSSH2_SFTP_HANDLE* fh = libssh2_sftp_open_ex(ch.raw(), rchild.data(), static_cast<unsigned>(rchild.size()),
                                                   LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
    if (!fh) return err("SFTP Open failed: " + ch.last_error());
    uint64_t total = (it.attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) ? it.attrs.filesize : 0;
    auto part = PartFile::create(lchild);
    if (!part) {
      libssh2_sftp_close_handle(fh);
      return err("Failed to create local file: " + part.error());
    }
    auto st = sftp_copy(ch, fh, it.name, total, *part, progress);
    libssh2_sftp_close_handle(fh);
    if (!st) return err("SFTP Download failed: " + st.error());
    if (auto c = part->commit(); !c) return err("Failed to create local file: " + c.error());
  }
  return {};
}

Result<std::string> run_download(ConnectionWrapper& w, const std::string& remote_path, const std::string& local_dir,
                                 bool is_dir, const ProgressSettings& progress) {
  std::lock_guard lock(w.mutex);
  std::string trimmed = remote_path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  std::string name = trimmed.substr(trimmed.rfind('/') == std::string::npos ? 0 : trimmed.rfind('/') + 1);
  if (!is_safe_remote_name(name) || has_line_break_or_nul(remote_path)) return err("Invalid path");
  std::string target = local_dir + "/" + name;
  ActiveConnection& c = w.conn;
  const std::string ok = "Download successful";
  if (c.kind == ActiveConnection::Kind::Sftp) {
    auto ch = SftpChannel::open(*c.ssh);
    if (!ch) return err("SFTP init error: " + ch.error());
    if (is_dir) {
      if (auto st = sftp_download_recursive(**ch, remote_path, target, progress); !st) return err(st.error());
      return ok;
    }
    LIBSSH2_SFTP_HANDLE* fh = libssh2_sftp_open_ex((*ch)->raw(), remote_path.data(),
                                                   static_cast<unsigned>(remote_path.size()), LIBSSH2_FXF_READ, 0644,
                                                   LIBSSH2_SFTP_OPENFILE);
    if (!fh) return err("SFTP Open failed: " + (*ch)->last_error());
    LIBSSH2_SFTP_ATTRIBUTES a{};
    uint64_t total = libssh2_sftp_fstat_ex(fh, &a, 0) == 0 && (a.flags & LIBSSH2_SFTP_ATTR_SIZE) ? a.filesize : 0;
    auto part = PartFile::create(target);
    if (!part) {
      libssh2_sftp_close_handle(fh);
      return err("Failed to create file: " + part.error());
    }
    auto st = sftp_copy(**ch, fh, name, total, *part, progress);
    libssh2_sftp_close_handle(fh);
    if (!st) return err("SFTP Download stream failed: " + st.error());
    if (auto cm = part->commit(); !cm) return err("Failed to create file: " + cm.error());
    return ok;
  }
  FtpClient& ftp = *c.ftp;
  if (is_dir) {
    if (auto st = ftp_download_recursive(ftp, remote_path, target, progress); !st) return err(st.error());
    return ok;
  }
  auto [parent, rname] = split_remote_path(remote_path);
  auto cwd = ftp.command("CWD " + parent);
  if (!cwd) return err("Server rejected path: " + cwd.error());
  if (!cwd->ok()) return err("Server rejected path: " + cwd->line);
  uint64_t total = ftp_size(ftp, remote_path).value_or(0);
  auto part = PartFile::create(target);
  if (!part) return err("Failed to create local file: " + part.error());
  const char* prefix = c.kind == ActiveConnection::Kind::Ftps ? "FTPS Download failed: " : "FTP Download failed: ";
  if (auto st = ftp_copy(ftp, remote_path, name, total, *part, progress); !st) return err(prefix + st.error());
  if (auto cm = part->commit(); !cm) return err("Failed to create local file: " + cm.error());
  return ok;
}

}  // namespace lf::transfer
