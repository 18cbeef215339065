#include "transfer/ftp_tls.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace lf::transfer {

namespace {

// The FtpTls of a context, and which connection an SSL carries.
int context_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}
int role_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}
char kControl = 'c';
char kData = 'd';

}  // namespace

FtpTls::~FtpTls() { keep(nullptr); }

void FtpTls::keep(SSL_SESSION* session) {
  if (control_session_) SSL_SESSION_free(control_session_);
  control_session_ = session;
}

void FtpTls::attach(CURL* c) {
  // libcurl's own cache would offer one session object again and again.
  curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_context);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);
}

FtpTls* FtpTls::of(const SSL* ssl) {
  return static_cast<FtpTls*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), context_index()));
}

CURLcode FtpTls::on_context(CURL*, void* ssl_ctx, void* self) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  auto* tls = static_cast<FtpTls*>(self);
  tls->version_refused_ = tls->not_tls_ = false;
  tls->alert_received_ = 0;
  SSL_CTX_set_ex_data(ctx, context_index(), self);
  SSL_CTX_set_msg_callback(ctx, on_message);
  // libcurl makes the SSL after this call: its session is chosen when its handshake starts.
  SSL_CTX_set_info_callback(ctx, on_info);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL);
  SSL_CTX_sess_set_new_cb(ctx, on_new_session);
  return CURLE_OK;
}

void FtpTls::on_info(const SSL* cssl, int where, int ret) {
  FtpTls* tls = of(cssl);
  if (!tls) return;
  SSL* ssl = const_cast<SSL*>(cssl);
  void* role = SSL_get_ex_data(ssl, role_index());
  if ((where & SSL_CB_HANDSHAKE_START) && !role) {
    if (tls->data_next_) {
      tls->data_next_ = false;
      SSL_set_ex_data(ssl, role_index(), &kData);
      if (tls->control_session_)
        if (SSL_SESSION* copy = SSL_SESSION_dup(tls->control_session_)) {
          SSL_set_session(ssl, copy);
          SSL_SESSION_free(copy);
        }
    } else {
      // A new log-in: the session of the one before belongs to a server process that is gone.
      SSL_set_ex_data(ssl, role_index(), &kControl);
      tls->keep(nullptr);
    }
  }
  if ((where & SSL_CB_HANDSHAKE_DONE) && role == &kData)
    ++(SSL_session_reused(ssl) ? tls->data_resumed_ : tls->data_not_resumed_);
  // A "protocol version" alert, sent or received, marks a handshake that failed on the version alone.
  if ((where & SSL_CB_ALERT) && (ret & 0xff) == SSL_AD_PROTOCOL_VERSION) tls->version_refused_ = true;
  if ((where & SSL_CB_READ_ALERT) && (ret >> 8) == SSL3_AL_FATAL) tls->alert_received_ = ret & 0xff;
}

void FtpTls::on_message(int write_p, int, int content_type, const void* buf, size_t len, SSL* ssl, void*) {
  // Every TLS record starts with its content type, 20 to 24; anything else (an FTP reply in
  // plain text, for one) means the server's TLS is gone.
  if (write_p || content_type != SSL3_RT_HEADER || len == 0) return;
  const auto type = static_cast<const unsigned char*>(buf)[0];
  if (type < SSL3_RT_CHANGE_CIPHER_SPEC || type > SSL3_RT_APPLICATION_DATA + 1)  // 24: heartbeat
    if (FtpTls* tls = of(ssl)) tls->not_tls_ = true;
}

const char* FtpTls::alert_words(int alert) { return SSL_alert_desc_string_long(alert); }

std::optional<std::string> FtpTls::failure_in_words(bool in_handshake) const {
  // OpenSSL's own words (an error code and a reason) read like a fault of this program.
  if (not_tls_) return "the server closed the connection";
  if (alert_received_ != 0 && alert_received_ != SSL_AD_CLOSE_NOTIFY)
    return std::string(in_handshake ? "the server refused the TLS handshake (" : "the server ended the TLS connection (") +
           alert_words(alert_received_) + ")";
  if (in_handshake && !version_refused()) return "the server closed the connection during the TLS handshake";
  return std::nullopt;
}

// libcurl 7.88 closes a TLS data connection right after its own close_notify, with the
// server's session tickets still unread: the close resets the connection, and a server still
// reading the upload (vsftpd under TLS 1.3) loses its end and answers 426. Reading (and
// dropping) what comes until the server closes its side lets the end arrive whole; the server
// closes as soon as it has read the close_notify.
bool FtpTls::wait_for_peer_close(int fd) {
  constexpr auto kLongest = std::chrono::milliseconds(2000);
  const auto until = std::chrono::steady_clock::now() + kLongest;
  char buf[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n > 0 || errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

int FtpTls::on_new_session(SSL* ssl, SSL_SESSION* session) {
  FtpTls* tls = of(ssl);
  // A data connection's own sessions are not the log-in's.
  if (!tls || SSL_get_ex_data(ssl, role_index()) != &kControl) return 0;
  tls->keep(session);  // the reference OpenSSL hands over when we answer 1
  return 1;
}

}  // namespace lf::transfer
