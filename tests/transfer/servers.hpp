// Real servers for the transfer tests, each started by its test on a free loopback port
// and stopped with it: vsftpd (plain + explicit TLS, and implicit TLS), sshd, and a small
// scripted-LIST server. Certificates come from a CA made for the test.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

extern char** environ;

namespace lf::test::servers {

inline constexpr const char* kUser = "lfxfer";
inline constexpr const char* kPassword = "Secr3t-pw";
inline constexpr const char* kUserHome = "/var/tmp/lfxfer-home";

inline bool port_open(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A server process in its own process group, its output in `log`.
class Process {
 public:
  Process() = default;
  Process(const std::vector<std::string>& argv, const std::string& log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&at, 0);
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& s : copy) args.push_back(s.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], &fa, &at, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    if (pid_ < 0) throw std::runtime_error("could not start " + argv[0]);
  }
  Process(Process&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  Process& operator=(Process&& o) noexcept {
    stop();
    pid_ = std::exchange(o.pid_, -1);
    return *this;
  }
  ~Process() { stop(); }
  // The leader is reaped only after the last kill: until then its number cannot name another
  // process group, so the kill never reaches a process that reused it.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);  // the server and the sessions it forked
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  bool running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

 private:
  pid_t pid_ = -1;
};

inline void wait_for_port(uint16_t port, const Process& p, const std::string& log) {
  if (lf::test::wait_until([&] { return port_open(port) || !p.running(); }, std::chrono::seconds(5), std::chrono::milliseconds(25)) &&
      port_open(port))
    return;
  throw std::runtime_error("server on port " + std::to_string(port) + " did not start: " + read_file(log));
}

inline void must_run(const std::vector<std::string>& argv, const std::string& input_file = {}) {
  auto r = run_program(argv);
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err + r.out);
}

// The local account both servers log in with (vsftpd and sshd need a real user whose shell
// is listed in /etc/shells). Made once, under a lock, because tests run in parallel.
inline void ensure_test_user() {
  int lock = ::open("/var/tmp/lumenfold-test-user.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ::flock(lock, LOCK_EX);
  ::mkdir(kUserHome, 0755);
  if (run_program({"id", kUser}).status != 0)
    must_run({"useradd", "-M", "-d", kUserHome, "-s", "/bin/bash", kUser});
  must_run({"sh", "-c", std::string("echo '") + kUser + ":" + kPassword + "' | chpasswd"});
  must_run({"chown", kUser, kUserHome});
  ::flock(lock, LOCK_UN);
  ::close(lock);
}

// A folder the test user owns, for the servers' files.
inline std::string make_user_folder(const std::string& path) {
  ::mkdir(path.c_str(), 0755);
  must_run({"chown", kUser, path});
  return path;
}

// A CA of the test and server certificates it signs.
struct TestCa {
  explicit TestCa(const std::string& dir) : dir(dir) {
    must_run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out",
              dir + "/ca.pem", "-days", "2", "-subj", "/CN=Lumenfold Test CA"});
  }
  // Certificate and key for the names (e.g. "IP:127.0.0.1,DNS:localhost"); answers the pem
  // holding both.
  std::string issue(const std::string& name, const std::string& cn, const std::string& sans) const {
    std::string key = dir + "/" + name + ".key", csr = dir + "/" + name + ".csr", crt = dir + "/" + name + ".crt";
    std::string ext = dir + "/" + name + ".ext";
    write_file(ext, "subjectAltName=" + sans + "\n");
    must_run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + cn});
    must_run({"openssl", "x509", "-req", "-in", csr, "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
              "-CAcreateserial", "-out", crt, "-days", "2", "-extfile", ext});
    std::string pem = dir + "/" + name + ".pem";
    write_file(pem, read_file(crt) + read_file(key));
    ::chmod(pem.c_str(), 0600);
    return pem;
  }
  std::string ca_file() const { return dir + "/ca.pem"; }
  std::string dir;
};

// vsftpd with a plain + explicit-TLS listener and an implicit-TLS one, serving `root`.
struct FtpServers {
  explicit FtpServers(const std::string& cert_pem) {
    ensure_test_user();
    ::chmod(dir.path().c_str(), 0755);
    root = make_user_folder(dir / "root");
    ::mkdir("/var/run/vsftpd", 0755);
    ::mkdir("/var/run/vsftpd/empty", 0755);
    plain_port = free_port();
    plain = start("main", plain_port, cert_pem, false);
    implicit_port = free_port();
    implicit = start("implicit", implicit_port, cert_pem, true);
  }

  Process start(const std::string& name, uint16_t port, const std::string& cert, bool implicit_tls) {
    std::string conf = dir / (name + ".conf");
    std::string text =
        "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
        "\nbackground=NO\nlocal_enable=YES\nwrite_enable=YES\nanonymous_enable=NO\nlocal_root=" + root +
        "\nchroot_local_user=YES\nallow_writeable_chroot=YES\nseccomp_sandbox=NO\nlocal_umask=022\n"
        "pam_service_name=vsftpd\nlog_ftp_protocol=YES\nxferlog_enable=YES\nsyslog_enable=NO\nvsftpd_log_file=" +
        log(name) +
        "\nssl_enable=YES\nrsa_cert_file=" + cert + "\nrsa_private_key_file=" + cert +
        "\nallow_anon_ssl=NO\nforce_local_logins_ssl=NO\nforce_local_data_ssl=NO\nrequire_ssl_reuse=NO\n"
        "ssl_ciphers=HIGH\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n" +
        std::string(implicit_tls ? "implicit_ssl=YES\n" : "");
    write_file(conf, text);
    std::string out = dir / (name + ".out");
    Process p({"/usr/sbin/vsftpd", conf}, out);
    wait_for_port(port, p, out);
    return p;
  }

  std::string log(const std::string& name = "main") const { return dir / (name + ".log"); }

  // The listener goes away with the sessions it forked (each its own session and the child
  // that serves it), as when the server is killed.
  static void kill_with_sessions(Process& p) {
    for (const auto& [pid, ppid] : descendants(p.pid())) ::kill(pid, SIGKILL);
    p.stop();
  }

  // Every process below `root`, each with its parent, parents before their children.
  static std::vector<std::pair<pid_t, pid_t>> descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_file(e.path().string() + "/stat");
      const auto close = stat.rfind(')');
      pid_t ppid = 0;
      if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1)
        parents.emplace_back(static_cast<pid_t>(std::stol(name)), ppid);
    }
    std::vector<std::pair<pid_t, pid_t>> below;
    std::vector<pid_t> frontier{root};
    for (size_t i = 0; i < frontier.size(); ++i)
      for (const auto& [pid, ppid] : parents)
        if (ppid == frontier[i]) {
          frontier.push_back(pid);
          below.emplace_back(pid, ppid);
        }
    return below;
  }

  TempDir dir;
  std::string root;
  uint16_t plain_port = 0, implicit_port = 0;
  Process plain, implicit;
};

// sshd with its own ed25519 host key and password log-in for the test user.
struct SshServer {
  SshServer() {
    ensure_test_user();
    ::chmod(dir.path().c_str(), 0755);
    root = make_user_folder(dir / "root");
    ::mkdir("/run/sshd", 0755);
    host_key = dir / "host_ed25519";
    must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key});
    port = free_port();
    std::string conf = dir / "sshd_config";
    write_file(conf, "ListenAddress 127.0.0.1\nHostKey " + host_key + "\nPidFile " + (dir / "sshd.pid") +
                         "\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                         "UsePAM no\nPermitRootLogin no\nStrictModes no\nAllowUsers " + kUser +
                         "\nSubsystem sftp internal-sftp\nLogLevel DEBUG1\n");
    process = Process({"/usr/sbin/sshd", "-D", "-e", "-f", conf, "-p", std::to_string(port), "-E", log()},
                      dir / "sshd.out");
    wait_for_port(port, process, log());
  }
  std::string log() const { return dir / "sshd.log"; }
  // The known_hosts line of this server ("[127.0.0.1]:port ssh-ed25519 ...").
  std::string known_hosts_line() const {
    std::string pub = read_file(host_key + ".pub");
    auto sp = pub.find(' ');
    auto sp2 = pub.find(' ', sp + 1);
    return "[127.0.0.1]:" + std::to_string(port) + " " + pub.substr(0, sp2) + "\n";
  }
  TempDir dir;
  std::string root, host_key;
  uint16_t port = 0;
  Process process;
};

// A HOME whose ~/.ssh/known_hosts holds `content`.
struct TestHome {
  explicit TestHome(const std::string& known_hosts) {
    ::mkdir((dir / ".ssh").c_str(), 0700);
    write_file(dir / ".ssh/known_hosts", known_hosts);
  }
  TempDir dir;
};

// A TestHome made this process's HOME, where the clients under test look for known_hosts.
struct ProcessHome : TestHome {
  explicit ProcessHome(const std::string& known_hosts) : TestHome(known_hosts) {
    ::setenv("HOME", dir.path().c_str(), 1);
  }
};

// Every server of the transfer tests at once, with HOME and SSL_CERT_FILE set so that the
// clients trust the SSH host key and the FTPS certificate.
struct AllServers {
  AllServers() {
    ::setenv("HOME", home.dir.path().c_str(), 1);
    ::setenv("SSL_CERT_FILE", ca.ca_file().c_str(), 1);
  }
  SshServer ssh;
  TestHome home{ssh.known_hosts_line()};
  TempDir pki;
  TestCa ca{pki.path()};
  FtpServers ftp{ca.issue("good", "127.0.0.1", "IP:127.0.0.1")};
};

// A tiny FTP server that answers LIST with scripted lines (pyftpdlib, Debian's python3);
// with `mlsd_lines` it announces MLST and answers MLSD with those ("@real": the folder's own
// entries, "@refuse": a 500 refusal).
struct ScriptedListServer {
  explicit ScriptedListServer(const std::string& lines, const std::optional<std::string>& mlsd_lines = std::nullopt) {
    root = dir / "root";
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/shoots").c_str(), 0755);
    write_file(dir / "lines.txt", lines);
    std::vector<std::string> argv{"/usr/bin/python3",
                                  std::string(LF_SOURCE_DIR) + "/tests/transfer/scripted_list_server.py",
                                  std::to_string(port = free_port()),
                                  root,
                                  dir / "lines.txt",
                                  kUser,
                                  kPassword};
    if (mlsd_lines && mlsd_lines->rfind('@', 0) == 0) {
      argv.push_back(*mlsd_lines);
    } else if (mlsd_lines) {
      write_file(dir / "mlsd.txt", *mlsd_lines);
      argv.push_back(dir / "mlsd.txt");
    }
    process = Process(argv, dir / "server.log");
    wait_for_port(port, process, dir / "server.log");
  }
  TempDir dir;
  std::string log() const { return read_file(dir / "server.log"); }
  std::string root;
  uint16_t port = 0;
  Process process;
};

// The misbehaving pyftpdlib server (tests/transfer/fault_ftp_server.py) with its fault options.
struct FaultFtpServer {
  explicit FaultFtpServer(const std::vector<std::string>& opts) {
    root = dir / "root";
    ::mkdir(root.c_str(), 0755);
    port = free_port();
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(LF_SOURCE_DIR) + "/tests/transfer/fault_ftp_server.py",
                                     std::to_string(port), root, kUser, kPassword};
    argv.insert(argv.end(), opts.begin(), opts.end());
    process = Process(argv, dir / "server.log");
    wait_for_port(port, process, dir / "server.log");
  }
  TempDir dir;
  std::string root;
  uint16_t port = 0;
  Process process;
};

}  // namespace lf::test::servers
