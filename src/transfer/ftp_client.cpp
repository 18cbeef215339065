#include "transfer/ftp_client.hpp"

#include <curl/curl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <optional>
#include <utility>

#include "common/ascii.hpp"
#include "common/log.hpp"
#include "common/tls.hpp"
#include "common/utf8.hpp"
#include "transfer/ftp_tls.hpp"

namespace lf::transfer {

namespace {

// A silent server ends an operation with an error instead of holding a worker forever.
constexpr long kConnectTimeoutSecs = 15;
constexpr long kIdleTimeoutSecs = 60;

CURL* h(void* p) { return static_cast<CURL*>(p); }

bool is_final_reply(const std::string& l) {
  return l.size() >= 4 && std::isdigit(static_cast<unsigned char>(l[0])) &&
         std::isdigit(static_cast<unsigned char>(l[1])) && std::isdigit(static_cast<unsigned char>(l[2])) &&
         l[3] == ' ';
}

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

// Before 8.10 libcurl ends a TLS 1.3 upload's data connection without waiting for the
// server's side of the shutdown (vsftpd then often answers 426 and drops the file's tail; long
// batches lose data connections with 425): TLS 1.2 is asked first. Servers that will speak
// nothing older than 1.3 are remembered for the run and get 1.3 from then on.
bool tls12_first() { return curl_version_info(CURLVERSION_NOW)->version_num < 0x080a00; }

std::mutex tls13_mutex;
std::set<std::string>& tls13_servers() {
  static std::set<std::string> s;
  return s;
}
std::string server_key(const FtpEndpoint& ep) { return ep.host + ":" + std::to_string(ep.port); }
bool needs_tls13(const FtpEndpoint& ep) {
  std::lock_guard lock(tls13_mutex);
  return tls13_servers().count(server_key(ep)) > 0;
}
void remember_tls13(const FtpEndpoint& ep) {
  std::lock_guard lock(tls13_mutex);
  tls13_servers().insert(server_key(ep));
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
    // TLS 1.2 is the floor on every try; only the ceiling moves.
    curl_easy_setopt(c, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                         static_cast<long>(allow_tls13 ? CURL_SSLVERSION_MAX_DEFAULT : CURL_SSLVERSION_MAX_TLSv1_2));
    tls13_risk_ = allow_tls13 && tls12_first();
  }
}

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

std::string FtpClient::in_words(int code, const std::string& text) const {
  const bool broke = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
  if (tls_ && (broke || code == CURLE_SSL_CONNECT_ERROR))
    if (auto words = tls_->failure_in_words(code == CURLE_SSL_CONNECT_ERROR)) return *words;
  if (code == CURLE_OPERATION_TIMEDOUT && bound_.count() > 0) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", static_cast<double>(bound_.count()) / 1000.0);
    return std::string("the server did not answer within ") + secs + " s";
  }
  // A connection that broke under a command or a transfer says so before the library's words.
  if (broke) return "the connection was lost (" + text + ")";
  return text;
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

std::variant<std::unique_ptr<FtpClient>, FtpClient::ConnectError> FtpClient::connect(const FtpEndpoint& ep) {
  if (has_line_break_or_nul(ep.host))
    return ConnectError{Step::Connect, "the host name contains a line break or NUL character"};
  // The host goes into the address: nothing in it may start a path, a query or a user part.
  if (ep.host.empty() || ep.host.find_first_of("/?#@\\[] \t") != std::string::npos)
    return ConnectError{Step::Connect, "invalid host name " + ep.host};
  if (has_line_break_or_nul(ep.username) || has_line_break_or_nul(ep.password))
    return ConnectError{Step::Login, "the user name or password contains a line break or NUL character"};
  const bool tls = ep.security != FtpSecurity::None;
  const bool capped = tls && tls12_first() && !needs_tls13(ep);
  auto r = connect_once(ep, !capped);
  if (auto* e = std::get_if<ConnectError>(&r.outcome); e && capped && e->step == Step::Tls && r.version_refused) {
    log_line("🔒 [Lumenfold] " + server_key(ep) + " refused TLS 1.2; connecting again with TLS 1.3");
    r = connect_once(ep, true);
    if (std::holds_alternative<std::unique_ptr<FtpClient>>(r.outcome)) remember_tls13(ep);
  }
  // Refused with TLS 1.2 and 1.3 offered: what it speaks is older, below the floor.
  if (auto* e = std::get_if<ConnectError>(&r.outcome); e && e->step == Step::Tls && r.version_refused)
    e->text = "the server speaks only TLS versions older than 1.2, which this program does not use";
  return std::move(r.outcome);
}

FtpClient::Attempt FtpClient::connect_once(const FtpEndpoint& ep, bool allow_tls13) {
  std::unique_ptr<FtpClient> client(new FtpClient(ep, allow_tls13));
  client->prepare();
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

std::string FtpClient::failure_text(int code, const std::string& text) const {
  std::string line;
  for (auto it = reply_lines_.rbegin(); it != reply_lines_.rend() && line.empty(); ++it)
    if (is_final_reply(*it) && (*it)[0] >= '4') line = *it;
  std::string out = text;
  if (!line.empty()) {
    const std::string tail = " " + line.substr(0, 3);
    // libcurl read the refusal of the transfer command in the place of PASV's answer, named
    // its code after words of its own ("Failed FTP upload: 550"), or took PASV's 421 for a
    // timeout: the server's line says it.
    if (code == CURLE_FTP_WEIRD_PASV_REPLY || passive_refused_ ||
        (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0))
      out = line;
    else
      out = text + " (" + line + ")";
  }
  return data_failed_ ? "the data connection failed (" + out + ")" : out;
}

namespace {

// Whether a failed transfer failed while setting up its data connection: PASV or EPSV refused
// (421 among them, which libcurl reports as a timeout), 425, or one of libcurl's codes of that
// step. A refusal of any other command (STOR of the user's name) is the server's own answer to
// the path, whatever code libcurl gives it (7.88 can read it in the place of PASV's).
bool data_setup_failed(CURLcode code, int passive_reply, int refusal, bool passive_refused) {
  if (passive_refused || refusal == 425) return true;
  if (refusal >= 400) return false;
  switch (code) {
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
      return true;
    case CURLE_COULDNT_CONNECT:
      // After a passive reply it is the data port that could not be reached.
      return passive_reply == 227 || passive_reply == 229;
    default:
      return false;
  }
}

}  // namespace

void FtpClient::note_data_failure(int code) {
  data_failed_ = false;
  if (code == CURLE_OK) return;
  if (data_setup_failed(static_cast<CURLcode>(code), passive_reply_, refusal_, passive_refused_)) {
    data_failed_ = true;
    return;
  }
  if (code == CURLE_OPERATION_TIMEDOUT) return;
  // Not a byte went over it (a 150 may have come: the server's side of the race).
  curl_off_t up = 0, down = 0;
  curl_easy_getinfo(h(curl_), CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(h(curl_), CURLINFO_SIZE_DOWNLOAD_T, &down);
  if (up > 0 || down > 0) return;
  bool pasv = false;
  for (const auto& l : reply_lines_) {
    if (!is_final_reply(l)) continue;
    const int c = std::atoi(l.substr(0, 3).c_str());
    if (c == 227 || c == 229) pasv = true;
    if (c >= 400 && c != 425 && c != 426) return;  // refused
  }
  data_failed_ = pasv;
}

int FtpClient::last_reply_code() const {
  for (auto it = reply_lines_.rbegin(); it != reply_lines_.rend(); ++it)
    if (is_final_reply(*it)) return std::atoi(it->substr(0, 3).c_str());
  return 0;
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

namespace {

std::string trim_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::optional<uint64_t> size_from_reply(const FtpReply& r) {
  if (r.code != 213 || r.line.size() < 5) return std::nullopt;
  return parse_unsigned(r.line.substr(4));
}

// Most names need no escape form: they are kept as they are, without a copy.
std::string escape_if_needed(std::string name) {
  if (!is_valid_utf8(name) || name.find("\xEE\xBE") != std::string::npos || name.find("\xEE\xBF") != std::string::npos)
    return escape_name_bytes(name);
  return name;
}

}  // namespace

bool FtpSession::in(const std::string& folder) const {
  // A new control connection starts in the home folder again.
  return !folder_.empty() && folder_ == folder && folder_connection_ == ftp_.connections_opened();
}

void FtpSession::entered(const std::string& folder) {
  folder_ = folder;
  folder_connection_ = ftp_.connections_opened();
}

Status FtpSession::enter(const std::string& folder) {
  if (in(folder)) return {};
  folder_.clear();
  auto cwd = ftp_.command("CWD " + folder);
  if (!cwd) return err(ErrKind::network, cwd.error());
  if (!cwd->ok()) {
    // A folder whose making the server refused is missing for that reason, not for the CWD's.
    for (auto at = folder.size(); at != std::string::npos && at > 0; at = folder.rfind('/', at - 1))
      if (auto it = refused_folders_.find(folder.substr(0, at)); it != refused_folders_.end())
        return err(ErrKind::path_rejected, it->second);
    return err(ErrKind::path_rejected, cwd->line);
  }
  entered(folder);
  return {};
}

std::optional<uint64_t> FtpSession::size(const std::string& shown_path) {
  auto [parent, name] = split_remote_path(unescape_name_bytes(shown_path));
  folder_.clear();
  auto r = ftp_.commands({"TYPE I", "CWD " + parent, "SIZE " + name});
  if (!r || !(*r)[1].ok()) return std::nullopt;
  entered(parent);
  return size_from_reply((*r)[2]);
}

Status FtpSession::make_folder(const std::string& shown_path) {
  std::string path = unescape_name_bytes(shown_path);
  auto [parent, name] = split_remote_path(path);
  if (auto st = enter(parent); !st) return err(ErrKind::path_rejected, st.error());
  auto mkd = ftp_.command("MKD " + name);
  if (!mkd) return err(ErrKind::network, mkd.error());
  if (!mkd->ok()) {
    refused_folders_[trim_slashes(path)] = mkd->line;
    return err(ErrKind::refused, mkd->line);
  }
  refused_folders_.erase(trim_slashes(path));
  return {};
}

Result<std::vector<FileEntry>> FtpSession::list(const std::string& shown_path) {
  std::string path = unescape_name_bytes(shown_path);
  folder_.clear();
  auto cwd = ftp_.command("CWD " + path);
  if (!cwd) return std::vector<FileEntry>{};
  if (!cwd->ok()) {
    // FTP gives one code for a missing folder and a forbidden one: the parent's listing tells.
    if (listed_in_parent(path))
      return err(ErrKind::refused, shown_path + ": the server refused to open this folder: " + cwd->line);
    return err(ErrKind::not_found, shown_path + ": no such folder on this server");
  }
  entered(path);
  // Read as it arrives: a million entries' text is never held whole.
  ListingReader reader(now_epoch_secs());
  auto got = ftp_.list(path, [&](std::string_view bytes) { reader.feed(bytes); });
  auto listing = reader.finish();
  if (got.is(ErrKind::path_rejected)) return std::vector<FileEntry>{};
  if (!got) return got.err();
  if (listing.too_many)
    return err(ErrKind::too_large, "the listing has more than 1,000,000 entries");
  static_assert(kMaxListingEntries == 1'000'000, "the text above names the bound");
  if (listing.skipped > 0)
    log_line("⚠️ [Lumenfold] Listing of " + shown_path + ": skipped " + std::to_string(listing.skipped) +
             (listing.skipped == 1 ? " line" : " lines") + " of no known form");
  for (auto& e : listing.entries) e.name = escape_if_needed(std::move(e.name));
  return std::move(listing.entries);
}

Result<std::vector<FileEntry>> FtpSession::list_unfollowed(const std::string& shown_path) {
  auto entries = list(shown_path);
  if (!entries || !ftp_.lists_by_mlsd() || entries->empty()) return entries;
  // MLSD may list a link as what it leads to; LIST's long form, read in the folder just
  // listed, marks it and names its target.
  const std::string path = unescape_name_bytes(shown_path);
  const auto refused = [&](const std::string& why) {
    return err(ErrKind::unverifiable,
               shown_path + ": the server does not show which entries are links (" + why + ")");
  };
  if (!in(path)) return refused("the folder could not be entered again");
  ListingReader reader(now_epoch_secs());
  auto got = ftp_.list(path, [&](std::string_view bytes) { reader.feed(bytes); }, true);
  if (!got) {
    folder_.clear();
    return refused(got.error());
  }
  auto marks = reader.finish();
  std::unordered_map<std::string, FileEntry*> by_name;
  for (auto& m : marks.entries) {
    m.name = escape_if_needed(std::move(m.name));
    by_name.emplace(m.name, &m);
  }
  size_t matched = 0;
  for (auto& e : *entries) {
    auto it = by_name.find(e.name);
    if (it == by_name.end()) continue;
    ++matched;
    FileEntry& m = *it->second;
    m.name.clear();  // seen in both
    if (!m.is_link) continue;
    e.is_link = true;
    if (e.link_target.empty()) e.link_target = m.link_target;
  }
  // A long form that names none of the entries tells nothing of their links.
  if (matched == 0) return refused("its LIST names none of the entries of its MLSD");
  // A link MLSD leaves out (one it cannot follow) is still in the folder.
  for (auto& m : marks.entries)
    if (!m.name.empty() && m.is_link) {
      m.is_dir = false;
      entries->push_back(std::move(m));
    }
  return entries;
}

bool FtpSession::listed_in_parent(const std::string& path) {
  const std::string folder = trim_slashes(path);
  if (folder == "/" || folder.empty()) return false;
  auto [parent, name] = split_remote_path(folder);
  auto cwd = ftp_.command("CWD " + parent);
  if (!cwd || !cwd->ok()) return false;
  entered(parent);
  ListingReader reader(now_epoch_secs());
  if (!ftp_.list(parent, [&](std::string_view bytes) { reader.feed(bytes); })) return false;
  auto listing = reader.finish();
  for (const auto& e : listing.entries)
    if (e.is_dir && e.name == name) return true;
  return false;
}

// proftpd's HiddenStores writes an upload as ".in.NAME." and renames it when complete; one
// left by a server that died mid-upload makes every later STOR of NAME fail with 550.
bool FtpSession::removed_hidden_store(const std::string& path) {
  auto [parent, name] = split_remote_path(path);
  const std::string hidden = join_remote(parent, ".in." + name + ".");
  auto r = ftp_.commands({"TYPE I", "SIZE " + hidden});
  if (!r || !size_from_reply((*r)[1])) return false;
  auto dele = ftp_.command("DELE " + hidden);
  if (!dele || !dele->ok()) return false;
  log_line("🧹 [Lumenfold] Removed " + escape_name_bytes(hidden) +
           ", the server's hidden part of an earlier upload that never finished");
  return true;
}

TransferStatus FtpSession::store(const std::string& shown_path, uint64_t offset, const ReadFn& read) {
  bool read_any = false;
  auto counted = [&](char* buf, size_t len) {
    read_any = true;
    return read(buf, len);
  };
  auto first = store_once(shown_path, offset, counted);
  if (!first || offset > 0 || first->step != TransferStep::remote || first->err.kind != ErrKind::refused) return first;
  if (!removed_hidden_store(unescape_name_bytes(shown_path))) return first;
  // Only a reader not yet read from can be sent again here; otherwise the caller's next
  // attempt sends the file whole.
  if (!read_any) return store_once(shown_path, 0, read);
  return TransferError{TransferStep::remote,
                       Err{first->err.text + " (removed the server's leftover hidden file; sending again)",
                           ErrKind::network}};
}

TransferStatus FtpSession::store_once(const std::string& shown_path, uint64_t offset, const ReadFn& read) {
  std::string path = unescape_name_bytes(shown_path);
  if (auto st = enter(split_remote_path(path).parent); !st) return TransferError{TransferStep::open, st.err()};
  bool local_failed = false;
  uint64_t sent = 0;
  auto st = ftp_.store(
      path,
      [&](char* buf, size_t len) {
        auto n = read(buf, len);
        local_failed = !n;
        if (n) sent += *n;
        return n;
      },
      false, offset);
  if (st && ftp_.tls13_allowed() && !ftp_.data_end_seen()) {
    // libcurl before 8.10 can lose the end of a TLS 1.3 upload while the server answers 226:
    // unless the server was seen to stop reading on its own, a file is done only when the
    // server holds all of it.
    auto r = ftp_.commands({"TYPE I", "SIZE " + path});
    auto held = r ? size_from_reply((*r)[1]) : std::nullopt;
    if (held && *held != offset + sent) {
      folder_.clear();
      return TransferError{TransferStep::remote,
                           err(ErrKind::network, "the server holds " + std::to_string(*held) + " of the " +
                                                     std::to_string(offset + sent) + " bytes sent")};
    }
  }
  if (st) return std::nullopt;
  folder_.clear();  // libcurl may have logged in again, back in the home folder
  if (local_failed) return TransferError{TransferStep::local, st.err()};
  if (st.is(ErrKind::resume_refused)) return TransferError{TransferStep::remote, st.err()};
  if (ftp_.data_connection_failed())
    return TransferError{TransferStep::remote, Err{st.error(), ErrKind::data_connection}};
  int code = ftp_.last_reply_code();
  return TransferError{TransferStep::remote,
                       Err{st.error(), code >= 500 && code < 600 ? ErrKind::refused : ErrKind::network}};
}

TransferStatus FtpSession::retrieve(const std::string& shown_path, const OpenedFn& opened, const WriteFn& write) {
  std::string path = unescape_name_bytes(shown_path);
  auto [parent, name] = split_remote_path(path);
  if (auto st = enter(parent); !st) return TransferError{TransferStep::open, st.err()};
  uint64_t total = 0;
  if (auto r = ftp_.commands({"TYPE I", "SIZE " + name}); r) total = size_from_reply((*r)[1]).value_or(0);
  if (auto st = opened(total); !st) return TransferError{TransferStep::local, st.err()};
  bool local_failed = false;
  auto st = ftp_.retrieve(path, [&](const char* data, size_t len) {
    auto w = write(data, len);
    local_failed = !w;
    return w;
  });
  if (st) return std::nullopt;
  folder_.clear();
  if (local_failed) return TransferError{TransferStep::local, st.err()};
  return TransferError{TransferStep::remote, Err{st.error(), ErrKind::network}};
}

Status FtpSession::rename(const std::string& from, const std::string& to) {
  auto r = ftp_.commands({"RNFR " + unescape_name_bytes(from), "RNTO " + unescape_name_bytes(to)});
  if (!r) return err(ErrKind::network, r.error());
  if (!(*r)[0].ok()) return err(ErrKind::refused, (*r)[0].line);
  if (!(*r)[1].ok()) return err(ErrKind::refused, (*r)[1].line);
  return {};
}

Status FtpSession::remove_file(const std::string& shown_path) {
  std::string path = unescape_name_bytes(shown_path);
  auto [parent, name] = split_remote_path(path);
  // A file of the folder a listing entered is named by its whole path; otherwise the folder
  // is entered first (the check that it is there) and the name alone is sent.
  std::string target = path;
  if (!in(parent)) {
    if (auto st = enter(parent); !st) return err(ErrKind::path_rejected, st.error());
    target = name;
  }
  auto dele = ftp_.command("DELE " + target);
  if (!dele) return err(ErrKind::network, dele.error());
  if (!dele->ok()) return err(ErrKind::refused, dele->line);
  return {};
}

Result<RemoteSession::Resolved> FtpSession::resolve(const std::string& shown_path, bool) {
  std::string path = unescape_name_bytes(shown_path);
  folder_.clear();
  // A folder: entered, and PWD names where the server put us (links resolved).
  auto r = ftp_.commands({"CWD " + path, "PWD"});
  if (!r) return err(ErrKind::network, r.error());
  if ((*r)[0].ok()) {
    Resolved out;
    out.is_dir = true;
    const std::string& pwd = (*r)[1].line;
    const size_t open = pwd.find('"'), close = pwd.rfind('"');
    if ((*r)[1].code == 257 && open != std::string::npos && close > open) {
      // a quote inside the name is doubled
      for (size_t i = open + 1; i < close; ++i) {
        out.real += pwd[i];
        if (pwd[i] == '"' && i + 1 < close && pwd[i + 1] == '"') ++i;
      }
      out.real = escape_name_bytes(out.real);
    }
    return out;
  }
  if (auto size = this->size(shown_path)) return Resolved{false, *size, {}};
  return err(ErrKind::not_found, lossy_utf8(path) + ": it leads nowhere");
}

Status FtpSession::remove_folder(const std::string& path) {
  auto rmd = ftp_.command("RMD " + unescape_name_bytes(path));
  if (!rmd) return err(ErrKind::network, rmd.error());
  if (!rmd->ok()) return err(ErrKind::refused, rmd->line);
  return {};
}

}  // namespace lf::transfer
