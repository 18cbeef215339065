// The TLS side of one FTPS client, hooked into every OpenSSL context libcurl makes for it
// (the control connection and each data connection).
//
// Servers that demand it (proftpd at its defaults, vsftpd's require_ssl_reuse) take a data
// connection only when it resumes a TLS session of the log-in. libcurl 7.88 keeps one session
// object per host and port and offers it to every data connection, but under TLS 1.3 OpenSSL
// takes a session object that has been offered once as spent: the next data connection makes
// a full handshake and is refused (425, 522). Here libcurl keeps no sessions; the control
// connection's latest session is kept and every data connection resumes a fresh copy of it.
#pragma once
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <optional>
#include <string>

namespace lf::transfer {

class FtpTls {
 public:
  FtpTls() = default;
  ~FtpTls();
  FtpTls(const FtpTls&) = delete;
  FtpTls& operator=(const FtpTls&) = delete;

  // Sets the handle up to call on_context for each connection.
  void attach(CURL* c);

  // A new control connection greeted: no data connection is on its way.
  void control_greeted() { data_next_ = false; }
  // A passive reply came: the next handshake is a data connection's.
  void data_connection_next() { data_next_ = true; }
  // The handshake of the last connection ended on a protocol-version alert, sent or received.
  bool version_refused() const { return version_refused_ && !not_tls_; }
  // The fatal alert the server sent on the last connection (0 when none), and its words.
  int alert_received() const { return alert_received_; }
  static const char* alert_words(int alert);
  // The last connection got bytes that are no TLS record: the server's TLS was gone.
  bool not_tls() const { return not_tls_; }
  // What the TLS layer saw of the last connection's failure, in words, when it saw anything.
  std::optional<std::string> failure_in_words(bool in_handshake) const;

  // Before a TLS data connection's socket is closed: reads and drops what comes until the
  // server has closed its side, for at most 2 s. True when it did: it had stopped reading on
  // its own, after the close_notify that follows every byte sent.
  static bool wait_for_peer_close(int fd);
  // Data connections that resumed the control connection's session, and that did not.
  uint64_t data_resumed() const { return data_resumed_; }
  uint64_t data_not_resumed() const { return data_not_resumed_; }

 private:
  static CURLcode on_context(CURL*, void* ssl_ctx, void* self);
  static void on_info(const SSL* ssl, int where, int ret);
  static int on_new_session(SSL* ssl, SSL_SESSION* session);
  static void on_message(int write_p, int version, int content_type, const void* buf, size_t len, SSL* ssl, void* arg);
  static FtpTls* of(const SSL* ssl);
  void keep(SSL_SESSION* session);

  SSL_SESSION* control_session_ = nullptr;
  bool data_next_ = false;
  bool version_refused_ = false;
  bool not_tls_ = false;
  int alert_received_ = 0;
  uint64_t data_resumed_ = 0, data_not_resumed_ = 0;
};

}  // namespace lf::transfer
