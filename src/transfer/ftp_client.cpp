#include "transfer/ftp_client.hpp"

#include <curl/curl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "common/ascii.hpp"
#include "common/log.hpp"
#include "common/tls.hpp"
#include "transfer/ftp_tls.hpp"
#include "transfer/ftp_tls_choice.hpp"

namespace lf::transfer {

namespace {

// A silent server ends an operation with an error instead of holding a worker forever.
constexpr long kConnectTimeoutSecs = 15;
constexpr long kIdleTimeoutSecs = 60;

CURL* h(void* p) { return static_cast<CURL*>(p); }

// The commands that set up a transfer's data connection.
bool is_passive_command(const std::string& verb) {
  return verb == "PASV" || verb == "EPSV" || verb == "PORT" || verb == "EPRT";
}

// The listing's bytes go to the caller as they arrive; past kMaxListing the transfer ends
// (a short count makes libcurl stop).
struct ListBody {
  const FtpClient::ListSink* sink;
  size_t bytes = 0;
  bool too_large = false;
};

size_t collect_body(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<ListBody*>(user);
  if (body->bytes + size * n > kMaxListing) {
    body->too_large = true;
    return 0;
  }
  body->bytes += size * n;
  (*body->sink)(std::string_view(data, size * n));
  return size * n;
}

FtpClient::Step step_of(CURLcode c) {
  switch (c) {
    case CURLE_LOGIN_DENIED:
      return FtpClient::Step::Login;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return FtpClient::Step::Tls;
    default:
      return FtpClient::Step::Connect;
  }
}

std::string encode_path(CURL* c, const std::string& path) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (char* e = curl_easy_escape(c, seg.data(), static_cast<int>(seg.size()))) {
      out += e;
      curl_free(e);
    }
    if (slash == std::string::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

}  // namespace

size_t ftp_header_cb(char* data, size_t size, size_t n, void* user) {
  auto* self = static_cast<FtpClient*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Every new control connection begins with the server's greeting.
  if (line.rfind("220 ", 0) == 0) {
    ++self->connections_opened_;
    if (self->tls_) self->tls_->control_greeted();
  }
  // Each final reply answers the oldest command not yet answered: libcurl may send the next
  // one before reading it (PASV again after a refused STOR).
  if (line.rfind("220 ", 0) == 0) self->awaiting_.clear();
  if (is_final_reply(line) && line[0] != '1' && !self->awaiting_.empty()) {
    const bool passive = is_passive_command(self->awaiting_.front());
    self->awaiting_.pop_front();
    const int code = std::atoi(line.substr(0, 3).c_str());
    if (passive) self->passive_reply_ = code;
    if (code >= 400) {
      self->refusal_ = code;
      self->passive_refused_ = passive;
    }
  }
  if (line.rfind("227 ", 0) == 0 || line.rfind("229 ", 0) == 0) {
    self->data_socket_next_ = true;
    if (self->tls_) self->tls_->data_connection_next();
  }
  self->reply_lines_.push_back(std::move(line));
  return size * n;
}

void ftp_command_sent(void* user, const char* data, size_t len) {
  auto* self = static_cast<FtpClient*>(user);
  const std::string_view cmd(data, len);
  self->awaiting_.emplace_back(cmd.substr(0, cmd.find_first_of(" \r\n")));
}

int ftp_open_socket(void* user, int family, int type, int protocol) {
  auto* self = static_cast<FtpClient*>(user);
  const int s = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (s < 0) return s;
  self->sockets_.insert(s);
  if (std::exchange(self->data_socket_next_, false)) self->data_sockets_.insert(s);
  return s;
}

int ftp_close_socket(void* user, int s) {
  auto* self = static_cast<FtpClient*>(user);
  self->sockets_.erase(s);
  if (self->data_sockets_.erase(s) && self->tls_ && !self->stopping_)
    self->data_end_seen_ = FtpTls::wait_for_peer_close(s);
  return ::close(s);
}

int ftp_progress_cb(void* user, int64_t, int64_t, int64_t, int64_t) {
  auto* self = static_cast<FtpClient*>(user);
  if (!self->stop_ || self->stopped_) return self->stopped_ ? 1 : 0;
  if (auto st = self->stop_(); !st) {
    self->stopped_ = st.err();
    self->stopping_ = true;
    return 1;
  }
  return 0;
}

namespace {
int progress_cb(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  return ftp_progress_cb(user, dltotal, dlnow, ultotal, ulnow);
}
curl_socket_t open_socket_cb(void* user, curlsocktype, struct curl_sockaddr* a) {
  const int s = ftp_open_socket(user, a->family, a->socktype, a->protocol);
  return s >= 0 ? s : CURL_SOCKET_BAD;
}
int close_socket_cb(void* user, curl_socket_t s) { return ftp_close_socket(user, s); }
int debug_cb(CURL*, curl_infotype type, char* data, size_t len, void* user) {
  if (type == CURLINFO_HEADER_OUT) ftp_command_sent(user, data, len);
  return 0;
}
}  // namespace

bool has_line_break_or_nul(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

bool is_final_reply(const std::string& l) {
  return l.size() >= 4 && std::isdigit(static_cast<unsigned char>(l[0])) &&
         std::isdigit(static_cast<unsigned char>(l[1])) && std::isdigit(static_cast<unsigned char>(l[2])) &&
         l[3] == ' ';
}

FtpClient::FtpClient(FtpEndpoint ep, bool allow_tls13) : ep_(std::move(ep)) {
  init_tls();
  curl_ = curl_easy_init();
  multi_ = curl_multi_init();
  std::string host = ep_.host.find(':') != std::string::npos ? "[" + ep_.host + "]" : ep_.host;
  base_url_ = std::string(ep_.security == FtpSecurity::Implicit ? "ftps://" : "ftp://") + host + ":" +
              std::to_string(ep_.port) + "/";
  CURL* c = h(curl_);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(c, CURLOPT_USERNAME, ep_.username.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, ep_.password.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSecs);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kIdleTimeoutSecs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kIdleTimeoutSecs);
  curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  // libcurl 7.88 often sits out its one-second poll between a prompt EPSV reply and the
  // data connection, once per transfer; PASV does not (IPv6 servers still get EPSV, and the
  // address in a PASV reply is ignored for the control connection's).
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);
  curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  // libcurl keys its name cache by host and port, and every PASV reply names a new port: each
  // data connection added an entry no later one used, and the cache, walked whole on every
  // transfer, made each file of a long batch cost more than the one before. The control
  // connection is resolved once per log-in, so no cache costs nothing.
  curl_easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  // The sockets libcurl holds open, which the destructor shuts before the clean-up.
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket_cb);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, close_socket_cb);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ftp_header_cb);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  // The commands sent, to tell the reply that answered PASV or EPSV (libcurl hands them only
  // to a debug function, which it calls only when verbose; nothing is printed).
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, debug_cb);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  // libcurl calls it at least once a second, also while the server sends or takes nothing.
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_cb);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (ep_.security != FtpSecurity::None) {
    if (ep_.security == FtpSecurity::Explicit) {
      curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    }
    // The chain and the host name are always verified; the standard OpenSSL variables
    // choose other trusted roots than the system's.
    verify_tls_peer(c);
    tls_ = std::make_unique<FtpTls>();
    tls_->attach(c);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, FtpTlsChoice::curl_version_range(allow_tls13));
    tls13_risk_ = allow_tls13 && FtpTlsChoice::tls12_first();
  }
}

uint64_t FtpClient::data_tls_resumed() const { return tls_ ? tls_->data_resumed() : 0; }
uint64_t FtpClient::data_tls_full() const { return tls_ ? tls_->data_not_resumed() : 0; }

FtpClient::~FtpClient() {
  if (!curl_) return;
  // Shut the sockets first so that the clean-up cannot say QUIT.
  for (curl_socket_t s : sockets_) ::shutdown(s, SHUT_RDWR);
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
  curl_easy_cleanup(h(curl_));
}

void FtpClient::prepare() {
  CURL* c = h(curl_);
  curl_easy_setopt(c, CURLOPT_URL, base_url_.c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(c, CURLOPT_APPEND, 0L);
  curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
  curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
  curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, nullptr);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(bound_.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   bound_.count() > 0 ? static_cast<long>(bound_.count()) : kConnectTimeoutSecs * 1000);
  errbuf_[0] = 0;
  reply_lines_.clear();
  data_failed_ = false;
  awaiting_.clear();
  passive_reply_ = 0;
  refusal_ = 0;
  passive_refused_ = false;
  stopped_.reset();
  stopping_ = false;
  data_end_seen_ = false;
}

FtpClient::Performed FtpClient::perform() {
  CURLM* m = static_cast<CURLM*>(multi_);
  CURL* c = h(curl_);
  CURLcode rc = CURLE_OUT_OF_MEMORY;
  if (m && curl_multi_add_handle(m, c) == CURLM_OK) {
    rc = CURLE_OK;
    int idle = 0;
    while (true) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        rc = CURLE_OUT_OF_MEMORY;
        break;
      }
      if (running == 0) break;
      // libcurl 7.88 can read a prompt reply (PASV's, before every data connection) within the
      // call that sent the command and then wait for nothing: no socket, no timer. Its own
      // easy loop then sits out a one-second poll; act again at once, then in short steps.
      fd_set rd, wr, ex;
      FD_ZERO(&rd);
      FD_ZERO(&wr);
      FD_ZERO(&ex);
      int maxfd = -1;
      curl_multi_fdset(m, &rd, &wr, &ex, &maxfd);
      int wait_ms = 1000;
      if (maxfd < 0) {
        if (idle++ == 0) continue;
        wait_ms = 5;
      } else {
        idle = 0;
      }
      if (curl_multi_poll(m, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
        rc = CURLE_OUT_OF_MEMORY;
        break;
      }
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) rc = msg->data.result;
    curl_multi_remove_handle(m, c);
  }
  std::string text = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(rc));
  if (rc != CURLE_OK) text = in_words(rc, text);
  return {static_cast<int>(rc), std::move(text)};
}

std::string FtpClient::url_for(const std::string& path) const {
  // No folder change: libcurl names the whole path in the command.
  return base_url_ + encode_path(h(curl_), path);
}

std::variant<std::unique_ptr<FtpClient>, FtpClient::ConnectError> FtpClient::connect(const FtpEndpoint& ep,
                                                                                   std::chrono::milliseconds bound) {
  if (has_line_break_or_nul(ep.host))
    return ConnectError{Step::Connect, "the host name contains a line break or NUL character"};
  // The host goes into the address: nothing in it may start a path, a query or a user part.
  if (ep.host.empty() || ep.host.find_first_of("/?#@\\[] \t") != std::string::npos)
    return ConnectError{Step::Connect, "invalid host name " + ep.host};
  if (has_line_break_or_nul(ep.username) || has_line_break_or_nul(ep.password))
    return ConnectError{Step::Login, "the user name or password contains a line break or NUL character"};
  const bool tls = ep.security != FtpSecurity::None;
  FtpTlsChoice& choice = FtpTlsChoice::of_run();
  const std::string server = FtpTlsChoice::key(ep.host, ep.port);
  const bool capped = tls && choice.capped_first(server);
  auto r = connect_once(ep, !capped, bound);
  if (auto* e = std::get_if<ConnectError>(&r.outcome); e && capped && e->step == Step::Tls && r.version_refused) {
    log_line("🔒 [Lumenfold] " + server + " refused TLS 1.2; connecting again with TLS 1.3");
    r = connect_once(ep, true, bound);
    if (std::holds_alternative<std::unique_ptr<FtpClient>>(r.outcome)) choice.needs_tls13(server);
  }
  // Refused with TLS 1.2 and 1.3 offered: what it speaks is older, below the floor.
  if (auto* e = std::get_if<ConnectError>(&r.outcome); e && e->step == Step::Tls && r.version_refused)
    e->text = "the server speaks only TLS versions older than 1.2, which this program does not use";
  return std::move(r.outcome);
}

FtpClient::Attempt FtpClient::connect_once(const FtpEndpoint& ep, bool allow_tls13, std::chrono::milliseconds bound) {
  std::unique_ptr<FtpClient> client(new FtpClient(ep, allow_tls13));
  client->bound_ = bound;
  client->prepare();
  client->bound_ = {};
  // FEAT rides on the log-in's exchange ("*": a server without it is not an error).
  curl_slist* feat = curl_slist_append(nullptr, "*FEAT");
  curl_easy_setopt(h(client->curl_), CURLOPT_QUOTE, feat);
  curl_easy_setopt(h(client->curl_), CURLOPT_NOBODY, 1L);
  auto r = client->perform();
  curl_easy_setopt(h(client->curl_), CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(feat);
  if (r.code != CURLE_OK)
    return {ConnectError{step_of(static_cast<CURLcode>(r.code)), r.text}, client->tls_ && client->tls_->version_refused()};
  client->read_features();
  return {std::move(client), false};
}

void FtpClient::read_features() {
  // The FEAT answer is the last reply of the exchange: "211-..." then one feature a line.
  size_t start = reply_lines_.size();
  for (size_t i = reply_lines_.size(); i-- > 0;)
    if (reply_lines_[i].rfind("211-", 0) == 0) {
      start = i + 1;
      break;
    }
  for (size_t i = start; i < reply_lines_.size(); ++i) {
    std::string_view l = reply_lines_[i];
    while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
    auto word = l.substr(0, l.find(' '));
    if (word.size() == 4 && (starts_with_ascii_ci(word, "mlst") || starts_with_ascii_ci(word, "mlsd"))) mlsd_ = true;
  }
}

Result<std::vector<FtpReply>> FtpClient::commands(const std::vector<std::string>& cmds) {
  if (!curl_) return err("the connection is closed");
  for (const auto& c : cmds)
    if (has_line_break_or_nul(c)) return err("the command contains a line break or NUL character");
  prepare();
  curl_slist* list = nullptr;
  // "*": a refused command neither stops the exchange nor drops the connection.
  for (const auto& c : cmds) list = curl_slist_append(list, ("*" + c).c_str());
  curl_easy_setopt(h(curl_), CURLOPT_QUOTE, list);
  curl_easy_setopt(h(curl_), CURLOPT_NOBODY, 1L);
  auto r = perform();
  curl_easy_setopt(h(curl_), CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(list);
  if (r.code != CURLE_OK) return err(r.text);
  // Nothing follows the commands in this exchange: their replies are the last ones.
  std::vector<FtpReply> finals;
  for (const auto& l : reply_lines_)
    if (is_final_reply(l)) finals.push_back({std::atoi(l.substr(0, 3).c_str()), l});
  if (finals.size() < cmds.size()) return err("the server did not answer every command");
  return std::vector<FtpReply>(finals.end() - static_cast<long>(cmds.size()), finals.end());
}

Result<FtpReply> FtpClient::command(const std::string& cmd) {
  auto r = commands({cmd});
  if (!r) return err(r.error());
  return r->front();
}

Status FtpClient::list(const std::string& folder, const ListSink& sink, bool long_form) {
  if (mlsd_ && !long_form) {
    size_t got = 0;
    ListSink counted = [&](std::string_view bytes) {
      got += bytes.size();
      sink(bytes);
    };
    auto r = list_with("MLSD", counted);
    // Only a refusal before any byte came is worth a LIST after it.
    if (r || !r.is(ErrKind::path_rejected) || got > 0) return r;
    // 500 and 502: the command is not there after all; LIST from now on.
    int code = last_reply_code();
    if (code == 500 || code == 502) mlsd_ = false;
    // The refusal cost the control connection: the new one starts in the home folder.
    auto cwd = command("CWD " + folder);
    if (!cwd) return err(ErrKind::network, cwd.error());
    if (!cwd->ok()) return err(ErrKind::path_rejected, cwd->line);
  }
  return list_with(nullptr, sink);
}

Status FtpClient::list_with(const char* command, const ListSink& sink) {
  if (!curl_) return err("the connection is closed");
  prepare();
  ListBody got{&sink};
  // The folder listing command in place of LIST.
  if (command) curl_easy_setopt(h(curl_), CURLOPT_CUSTOMREQUEST, command);
  curl_easy_setopt(h(curl_), CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h(curl_), CURLOPT_WRITEDATA, &got);
  auto r = perform();
  curl_easy_setopt(h(curl_), CURLOPT_CUSTOMREQUEST, nullptr);
  if (r.code != CURLE_OK) {
    note_data_failure(r.code);
    r.text = failure_text(r.code, r.text);
    drop_control();
  }
  if (got.too_large)
    return err(ErrKind::too_large, "the listing is larger than " + std::to_string(kMaxListing >> 20) + " MiB");
  // The server refused the LIST itself (no such folder, nothing to list).
  if (r.code == CURLE_FTP_COULDNT_RETR_FILE || r.code == CURLE_REMOTE_FILE_NOT_FOUND)
    return err(ErrKind::path_rejected, r.text);
  if (r.code != CURLE_OK) return err(r.code == CURLE_OPERATION_TIMEDOUT ? ErrKind::timeout : ErrKind::network, r.text);
  return {};
}

void FtpClient::quit() {
  if (!curl_) return;
  // The control connection waits in the multi handle's cache, whose clean-up says QUIT on it.
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
  multi_ = nullptr;
  curl_easy_cleanup(h(curl_));
  curl_ = nullptr;
}

namespace {

struct ReadCtx {
  const FtpClient::ReadFn* fn;
  std::optional<Err> error;
};

size_t read_cb(char* buf, size_t size, size_t n, void* user) {
  auto* ctx = static_cast<ReadCtx*>(user);
  auto r = (*ctx->fn)(buf, size * n);
  if (!r) {
    ctx->error = r.err();
    return CURL_READFUNC_ABORT;
  }
  return *r;
}

struct WriteCtx {
  const FtpClient::WriteFn* fn;
  std::optional<Err> error;
};

size_t write_cb(char* data, size_t size, size_t n, void* user) {
  auto* ctx = static_cast<WriteCtx*>(user);
  auto st = (*ctx->fn)(data, size * n);
  if (!st) {
    ctx->error = st.err();
    return 0;
  }
  return size * n;
}

}  // namespace

void FtpClient::drop_control() {
  // The multi handle holds the connection cache: a new one cannot hand out the old connection.
  // Shut first, so that the clean-up's QUIT fails at once instead of reading a stale reply.
  for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
  multi_ = curl_multi_init();
}


Status FtpClient::store(const std::string& path, const ReadFn& read, bool append, uint64_t rest) {
  if (!curl_) return err("the connection is closed");
  if (has_line_break_or_nul(path)) return err("the path contains a line break or NUL character");
  prepare();
  ReadCtx ctx{&read, {}};
  std::string url = url_for(path);
  CURL* c = h(curl_);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_APPEND, append ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_cb);
  curl_easy_setopt(c, CURLOPT_READDATA, &ctx);
  // libcurl's largest: over TLS each round of the transfer loop then carries 2 MiB, and a big
  // FTPS file went about 10 % faster than with 256 KiB (measured against vsftpd on loopback).
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
  // Sent after the data connection is set up, right before STOR; not "*": a refused REST
  // must stop the store, or the tail of the file would become the whole remote file.
  curl_slist* pre = rest > 0 ? curl_slist_append(nullptr, ("REST " + std::to_string(rest)).c_str()) : nullptr;
  curl_easy_setopt(c, CURLOPT_PREQUOTE, pre);
  auto r = perform();
  curl_easy_setopt(c, CURLOPT_PREQUOTE, nullptr);
  curl_slist_free_all(pre);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  if (r.code != CURLE_OK) {
    note_data_failure(ctx.error ? CURLE_OK : r.code);
    r.text = failure_text(r.code, r.text);
    drop_control();
  }
  if (ctx.error) return *ctx.error;
  if (stopped_) return *stopped_;
  if (rest > 0 && r.code == CURLE_QUOTE_ERROR) {
    std::string line;
    for (auto it = reply_lines_.rbegin(); it != reply_lines_.rend() && line.empty(); ++it)
      if (is_final_reply(*it)) line = *it;
    return err(ErrKind::resume_refused, kRestRefused + (line.empty() ? r.text : line));
  }
  if (r.code != CURLE_OK) return err(r.text);
  return {};
}

Status FtpClient::retrieve(const std::string& path, const WriteFn& write, uint64_t offset) {
  if (!curl_) return err("the connection is closed");
  if (has_line_break_or_nul(path)) return err("the path contains a line break or NUL character");
  prepare();
  WriteCtx ctx{&write, {}};
  std::string url = url_for(path);
  CURL* c = h(curl_);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
  // No SIZE of libcurl's own before RETR: it reads a refused SIZE (550) as a missing file,
  // and the caller has asked for the size already.
  curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
  auto r = perform();
  if (r.code != CURLE_OK) {
    note_data_failure(ctx.error ? CURLE_OK : r.code);
    r.text = failure_text(r.code, r.text);
    drop_control();
  }
  if (ctx.error) return *ctx.error;
  if (stopped_) return *stopped_;
  if (r.code != CURLE_OK) return err(r.text);
  return {};
}

}  // namespace lf::transfer
