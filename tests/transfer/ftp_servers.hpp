// The FTP servers a photographer's client runs, and vsftpd as the tests run it: proftpd 1.3.8
// with mod_tls (FTPS; TLS 1.3 only; HiddenStores), pure-ftpd 1.0.50 with TLS required, and
// pyftpdlib plain and with TLS. Each is started by its test on a free loopback port, serves a
// folder of its own (seen by the client under `remote_base`), and can be killed with its
// sessions and started again on the same port. proftpd and pure-ftpd run from the packages
// `scripts/setup --test` unpacked into .tools/ftpd.
#pragma once
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "servers.hpp"

namespace lf::test::ftp_servers {

inline std::string tools_dir() { return std::string(LF_SOURCE_DIR) + "/.tools/ftpd"; }

enum class ServerKind { Proftpd, Pureftpd, Pyftpdlib, Vsftpd };

struct Options {
  ServerKind kind = ServerKind::Proftpd;
  bool tls = false;          // explicit FTPS (required where the server can require it)
  // The one TLS version the server speaks ("TLSv1.3", "TLSv1.1", "TLSv1"), or any the server's
  // OpenSSL allows when empty (proftpd: "TLSv1.2 TLSv1.3").
  std::string tls_protocol = "";
  // The server's own default: a data connection must resume the control connection's TLS
  // session (proftpd without NoSessionReuseRequired, vsftpd require_ssl_reuse=YES).
  bool session_reuse_required = false;
  bool hidden_stores = false;  // proftpd: HiddenStores on
  bool client_certificate = false;  // proftpd: a client certificate is required (TLSVerifyClient)
  int max_per_host = 0;  // vsftpd max_per_ip, proftpd MaxClientsPerHost, pure-ftpd -C (0: the server's default)
};

// One server with its certificate (signed by a CA of its own; SSL_CERT_FILE names it).
class FtpServer {
 public:
  explicit FtpServer(Options o) : opts_(o) {
    servers::ensure_test_user();
    ::chmod(dir_.path().c_str(), 0755);
    ca_ = std::make_unique<servers::TestCa>(pki_.path());
    cert_ = ca_->issue("server", "127.0.0.1", "IP:127.0.0.1");
    if (opts_.kind == ServerKind::Pureftpd) {
      // pure-ftpd serves the user's home, shared by every test: each server gets a folder in it.
      static std::atomic<int> n{0};
      std::string name = "pure-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
      root = servers::make_user_folder(std::string(servers::kUserHome) + "/" + name);
      remote_base = "/" + name;
    } else {
      root = servers::make_user_folder(dir_ / "root");
      remote_base = "/";
    }
    port = free_port();
    start();
  }
  ~FtpServer() {
    kill();
    if (opts_.kind == ServerKind::Pureftpd) servers::must_run({"rm", "-rf", root});
  }

  // The server and every session it forked are killed at once, as in a crash.
  void kill() {
    if (process_.pid() > 0) servers::FtpServers::kill_with_sessions(process_);
  }
  void start() {
    std::string out = dir_ / "server.out";
    process_ = servers::Process(argv(), out);
    servers::wait_for_port(port, process_, out);
  }
  void restart() {
    kill();
    start();
  }
  // Stops (SIGSTOP) or lets go on (SIGCONT) the sessions the server forked, and with
  // `listener` the server itself: a server that stalls, in part or whole.
  // The listener alone: sessions already open go on, new connections get no greeting.
  void signal_listener(int sig) { ::kill(process_.pid(), sig); }
  void signal_sessions(int sig, bool listener = false) {
    if (listener) ::kill(process_.pid(), sig);
    for (const auto& [pid, ppid] : servers::FtpServers::descendants(process_.pid())) ::kill(pid, sig);
  }

  // The processes the server forked for its sessions, open now.
  size_t sessions() const { return servers::FtpServers::descendants(process_.pid()).size(); }
  std::string ca_file() const { return ca_->ca_file(); }
  std::string mode() const { return opts_.tls ? "explicit" : "plain"; }
  std::string log() const { return read_file(dir_ / "server.out") + read_file(dir_ / "tls.log"); }
  // A path on the server for a name relative to its base folder.
  std::string remote(const std::string& rel) const { return join(remote_base, rel); }
  std::string on_disk(const std::string& rel) const { return join(root, rel); }
  const Options& options() const { return opts_; }

  std::string root, remote_base;
  uint16_t port = 0;

 private:
  static std::string join(const std::string& a, const std::string& b) {
    return a.back() == '/' ? a + b : a + "/" + b;
  }

  // The server's OpenSSL holds to one version: 1.3 as the floor, or 1.0 and 1.1 allowed at all
  // (Debian's OpenSSL offers neither above security level 0).
  std::vector<std::string> openssl_env() {
    if (opts_.tls_protocol.empty()) return {};
    const bool old = opts_.tls_protocol != "TLSv1.3";
    write_file(dir_ / "openssl.cnf",
               "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n[sys]\n" +
                   std::string(old ? "MinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n"
                                   : "MinProtocol = TLSv1.3\n"));
    return {"/usr/bin/env", "OPENSSL_CONF=" + (dir_ / "openssl.cnf")};
  }

  std::vector<std::string> argv() {
    std::vector<std::string> a = openssl_env();
    for (auto& arg : server_argv()) a.push_back(std::move(arg));
    return a;
  }

  std::vector<std::string> server_argv() {
    switch (opts_.kind) {
      case ServerKind::Proftpd:
        write_file(dir_ / "proftpd.conf", proftpd_config());
        return {tools_dir() + "/usr/sbin/proftpd", "-n", "-c", dir_ / "proftpd.conf"};
      case ServerKind::Pureftpd: {
        std::vector<std::string> a{tools_dir() + "/usr/sbin/pure-ftpd", "-S", "127.0.0.1," + std::to_string(port),
                                   "-E", "-A", "-H", "-4", "-Y", opts_.tls ? "3" : "0", "-2", cert_};
        if (opts_.max_per_host > 0) a.insert(a.end(), {"-C", std::to_string(opts_.max_per_host)});
        return a;
      }
      case ServerKind::Vsftpd:
        ::mkdir("/var/run/vsftpd", 0755);
        ::mkdir("/var/run/vsftpd/empty", 0755);
        write_file(dir_ / "vsftpd.conf", vsftpd_config());
        return {"/usr/sbin/vsftpd", dir_ / "vsftpd.conf"};
      case ServerKind::Pyftpdlib: {
        std::vector<std::string> a{"/usr/bin/python3", std::string(LF_SOURCE_DIR) + "/tests/transfer/pyftpd_server.py",
                                   std::to_string(port), root, servers::kUser, servers::kPassword};
        if (opts_.tls) a.push_back("tls=" + cert_);
        return a;
      }
    }
    return {};
  }

  // As the tests' own vsftpd runs, TLS required when asked.
  std::string vsftpd_config() const {
    std::string c = "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
                    "\nbackground=NO\nlocal_enable=YES\nwrite_enable=YES\nanonymous_enable=NO\nlocal_root=" + root +
                    "\nchroot_local_user=YES\nallow_writeable_chroot=YES\nseccomp_sandbox=NO\nlocal_umask=022\n"
                    "pam_service_name=vsftpd\nsyslog_enable=NO\nvsftpd_log_file=" + (dir_ / "server.out") + "\n";
    if (opts_.max_per_host > 0) c += "max_per_ip=" + std::to_string(opts_.max_per_host) + "\n";
    if (opts_.tls)
      c += "ssl_enable=YES\nrsa_cert_file=" + cert_ + "\nrsa_private_key_file=" + cert_ +
           "\nallow_anon_ssl=NO\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=" +
           std::string(opts_.session_reuse_required ? "YES" : "NO") +
           "\nssl_ciphers=HIGH\nssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n";
    return c;
  }

  std::string proftpd_config() const {
    std::string mods = tools_dir() + "/usr/lib/proftpd";
    std::string c =
        "ServerType standalone\nPort " + std::to_string(port) +
        "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser nobody\nGroup nogroup\n"
        "PidFile " + (dir_ / "proftpd.pid") + "\nScoreboardFile " + (dir_ / "proftpd.scoreboard") +
        "\nDelayTable none\nWtmpLog off\nUseReverseDNS off\nTransferLog none\nSystemLog " + (dir_ / "server.out") +
        "\nModulePath " + mods + "\nAuthOrder mod_auth_unix.c\nRequireValidShell off\nDefaultRoot " + root +
        "\nUmask 022\nAllowOverwrite on\nAllowStoreRestart on\n"
        "<IfModule mod_ctrls.c>\nControlsEngine off\n</IfModule>\n";
    if (opts_.hidden_stores) c += "HiddenStores on\n";
    if (opts_.max_per_host > 0) c += "MaxClientsPerHost " + std::to_string(opts_.max_per_host) + "\n";
    if (opts_.tls) {
      c += "LoadModule mod_tls.c\nTLSEngine on\nTLSLog " + (dir_ / "tls.log") + "\nTLSProtocol " +
           (opts_.tls_protocol.empty() ? std::string("TLSv1.2 TLSv1.3") : opts_.tls_protocol) + "\nTLSRSACertificateFile " + cert_ +
           "\nTLSRSACertificateKeyFile " + cert_ + "\nTLSRequired on\n";
      if (!opts_.session_reuse_required) c += "TLSOptions NoSessionReuseRequired\n";
      if (opts_.client_certificate) c += "TLSVerifyClient on\nTLSCACertificateFile " + ca_->ca_file() + "\n";
      if (!opts_.tls_protocol.empty() && opts_.tls_protocol != "TLSv1.3") c += "TLSCipherSuite DEFAULT:@SECLEVEL=0\n";
    }
    return c;
  }

  Options opts_;
  TempDir dir_, pki_;
  std::unique_ptr<servers::TestCa> ca_;
  std::string cert_;
  servers::Process process_;
};

}  // namespace lf::test::ftp_servers
