// SFTP servers of the kinds clients run, for the transfer tests: OpenSSH's sshd taking the
// password by the "password" method, through PAM's keyboard-interactive prompts only, or
// keys only; proftpd 1.3.8 with its own mod_sftp (password, or keyboard-interactive through
// mod_sftp_pam), unpacked by `scripts/setup --test` into the clone's tools folder; dropbear
// as NAS boxes and routers run it, at its own small receive window, with OpenSSH's
// sftp-server and the "password" method only. Each serves the real disk as the test user
// with ed25519, ecdsa and rsa host keys, on a free loopback port, can be killed with its
// sessions and started again on that port, and can have its sessions stalled (stopped with
// SIGSTOP while the listener and TCP stay up).
#pragma once
#include <signal.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "servers.hpp"

namespace lf::test::sftp {

enum class Software { openssh, proftpd, dropbear };
enum class Auth { password, keyboard_interactive, keys_only };

inline std::string proftpd_root() { return std::string(LF_SOURCE_DIR) + "/.tools/ftpd"; }
inline bool proftpd_present() { return exists(proftpd_root() + "/usr/sbin/proftpd"); }
inline bool dropbear_present() { return exists("/usr/sbin/dropbear") && exists("/usr/lib/sftp-server"); }

inline const char* name_of(Software s, Auth a) {
  if (s == Software::dropbear) return "dropbear";
  if (s == Software::openssh)
    return a == Auth::password ? "OpenSSH, password" : a == Auth::keyboard_interactive ? "OpenSSH, keyboard-interactive"
                                                                                        : "OpenSSH, keys only";
  return a == Auth::password ? "proftpd mod_sftp, password" : a == Auth::keyboard_interactive
                                                                 ? "proftpd mod_sftp, keyboard-interactive"
                                                                 : "proftpd mod_sftp, keys only";
}

// The host-key types as ssh-keygen names them.
inline const std::vector<std::string> kAllKeyTypes = {"ed25519", "ecdsa", "rsa"};

class Server {
 public:
  // `extra` is added to OpenSSH's configuration as it stands; for dropbear, its words are
  // added to the command line.
  Server(Software software, Auth auth, const std::vector<std::string>& key_types = kAllKeyTypes,
         const std::string& extra = {})
      : software_(software), auth_(auth), extra_(extra) {
    servers::ensure_test_user();
    ::chmod(dir.path().c_str(), 0755);
    root = servers::make_user_folder(dir / "root");
    for (const auto& type : key_types) {
      const std::string key = dir / ("host_" + type);
      if (software == Software::dropbear) {
        // dropbear reads keys of its own format only; its public half goes beside it as OpenSSH's does.
        servers::must_run({"dropbearkey", "-t", type, "-f", key});
        auto pub = run_program({"dropbearkey", "-y", "-f", key});
        const auto at = pub.out.find("ssh-");
        const auto at_e = pub.out.find("ecdsa-");
        const auto from = std::min(at, at_e);
        write_file(key + ".pub", pub.out.substr(from, pub.out.find('\n', from) - from) + "\n");
      } else {
        // PEM for rsa and ecdsa, which both servers read; ed25519 keys are written in OpenSSH's form.
        servers::must_run({"ssh-keygen", "-q", "-t", type, "-m", "PEM", "-N", "", "-f", key});
      }
      host_keys_[type] = key;
    }
    port = free_port();
    write_config();
    start();
  }
  // Stalled sessions are not in the listener's process group: they go with it, and a stopped
  // process whose parent has gone (dropbear's session ends, its sftp-server stays) goes by its
  // number, while it is still the one stopped here.
  ~Server() {
    kill();
    for (pid_t pid : stalled_) {
      const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
      const auto close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') ::kill(pid, SIGKILL);
    }
  }

  void start() {
    const std::string out = dir / "server.out";
    if (software_ == Software::openssh) {
      ::mkdir("/run/sshd", 0755);
      process = servers::Process(
          {"/usr/sbin/sshd", "-D", "-e", "-f", dir / "config", "-p", std::to_string(port), "-E", log()}, out);
    } else if (software_ == Software::dropbear) {
      std::vector<std::string> argv = {"/usr/sbin/dropbear", "-F", "-E", "-w", "-p", "127.0.0.1:" + std::to_string(port),
                                       "-P", dir / "dropbear.pid"};
      for (const auto& [type, path] : host_keys_) argv.insert(argv.end(), {"-r", path});
      std::istringstream words(extra_);
      for (std::string w; words >> w;) argv.push_back(w);
      process = servers::Process(argv, out);
    } else {
      process = servers::Process({proftpd_root() + "/usr/sbin/proftpd", "-n", "-c", dir / "config"}, out);
    }
    servers::wait_for_port(port, process, out);
  }
  // The listener and every session it forked die at once, as in a crash.
  void kill() { servers::FtpServers::kill_with_sessions(process); }

  // Stops (SIGSTOP) the processes that answer SFTP in each open session: the deepest below
  // the listener (dropbear's sftp-server, OpenSSH's unprivileged session child, a proftpd
  // session). The listener still accepts, and the kernel keeps the TCP connections up.
  // Answers how many were stopped.
  size_t stall_sessions() {
    const auto below = servers::FtpServers::descendants(process.pid());
    std::set<pid_t> parents;
    for (const auto& [pid, ppid] : below) parents.insert(ppid);
    size_t n = 0;
    for (const auto& [pid, ppid] : below)
      if (!parents.count(pid) && ::kill(pid, SIGSTOP) == 0) {
        stalled_.push_back(pid);
        ++n;
      }
    return n;
  }

  // "[127.0.0.1]:port <type> <key>" for one of the host keys ("ed25519", "ecdsa", "rsa").
  std::string known_hosts_line(const std::string& type) const {
    std::string pub = read_file(host_keys_.at(type) + ".pub");
    auto sp = pub.find(' ');
    auto sp2 = pub.find(' ', sp + 1);
    return "[127.0.0.1]:" + std::to_string(port) + " " + pub.substr(0, sp2) + "\n";
  }
  std::string known_hosts() const {
    std::string all;
    for (const auto& [type, path] : host_keys_) all += known_hosts_line(type);
    return all;
  }
  std::string log() const {
    return dir / (software_ == Software::openssh ? "sshd.log" : software_ == Software::dropbear ? "server.out" : "sftp.log");
  }
  Software software() const { return software_; }
  std::string name() const { return name_of(software_, auth_); }

  TempDir dir;
  std::string root;
  uint16_t port = 0;
  servers::Process process;

 private:
  void write_config() {
    std::string text;
    if (software_ == Software::dropbear) return;  // all on its command line
    if (software_ == Software::openssh) {
      for (const auto& [type, path] : host_keys_) text += "HostKey " + path + "\n";
      const bool password = auth_ == Auth::password, kbd = auth_ == Auth::keyboard_interactive;
      // Keyboard-interactive the common way: PAM asks for the password.
      text += "ListenAddress 127.0.0.1\nPidFile " + (dir / "sshd.pid") + "\nPasswordAuthentication " +
              (password ? "yes" : "no") + "\nKbdInteractiveAuthentication " + (kbd ? "yes" : "no") +
              "\nPubkeyAuthentication " + (auth_ == Auth::keys_only ? "yes" : "no") + "\nUsePAM " +
              (kbd ? "yes" : "no") + "\nPermitRootLogin no\nStrictModes no\nAllowUsers " + servers::kUser +
              "\nSubsystem sftp internal-sftp\nLogLevel DEBUG1\n" + extra_;
    } else {
      const std::string methods = auth_ == Auth::password ? "password"
                                  : auth_ == Auth::keyboard_interactive ? "keyboard-interactive"
                                                                        : "publickey";
      text = "ModulePath " + proftpd_root() + "/usr/lib/proftpd\nLoadModule mod_sftp.c\n";
      if (auth_ == Auth::keyboard_interactive) text += "LoadModule mod_sftp_pam.c\nSFTPPAMServiceName sshd\n";
      text += "ServerName \"lumenfold test\"\nServerType standalone\nDefaultAddress 127.0.0.1\nSocketBindTight on\n"
              "UseIPv6 off\nPort " + std::to_string(port) + "\nUser nobody\nGroup nogroup\nPidFile " +
              (dir / "proftpd.pid") + "\nScoreboardFile " + (dir / "proftpd.scoreboard") +
              "\nDelayTable none\nWtmpLog off\nUseReverseDNS off\nAllowOverwrite on\nAllowStoreRestart on\n"
              "Umask 022\nAuthPAM on\nAuthPAMConfig sshd\nAuthOrder mod_auth_pam.c* mod_auth_unix.c\nSystemLog " + (dir / "system.log") +
              "\nTransferLog none\nSFTPEngine on\nSFTPLog " + log() + "\nSFTPAuthMethods " + methods + "\n";
      for (const auto& [type, path] : host_keys_) text += "SFTPHostKey " + path + "\n";
    }
    write_file(dir / "config", text);
  }

  Software software_;
  Auth auth_;
  std::string extra_;
  std::vector<pid_t> stalled_;
  std::map<std::string, std::string> host_keys_;  // ssh-keygen type -> private key file
};

}  // namespace lf::test::sftp
