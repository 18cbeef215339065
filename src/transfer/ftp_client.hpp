// One FTP or FTPS control connection over a libcurl easy handle. Every operation reuses
// the handle, so the logged-in control connection is kept across commands, listings and
// transfers; should the server have dropped it, libcurl logs in again on the next one.
// The client never changes folder on its own (paths go in the commands as given).
// The remote session over it is FtpSession (ftp_session); how a failed exchange is read is in
// ftp_client_failure.cpp.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace lf::transfer {

class FtpTls;

enum class FtpSecurity { None, Explicit, Implicit };

struct FtpEndpoint {
  std::string host;
  uint16_t port = 21;
  std::string username;
  std::string password;
  FtpSecurity security = FtpSecurity::None;
};

// A server's final reply to one command: its code and the whole reply line.
struct FtpReply {
  int code = 0;
  std::string line;
  bool ok() const { return code >= 200 && code < 400; }
};

class FtpClient {
 public:
  enum class Step { Connect, Tls, Login };
  struct ConnectError {
    Step step;
    std::string text;
  };

  // Connects, upgrades to TLS when asked (verifying the chain and host name) and logs in.
  // With a libcurl that needs it, TLS 1.2 is asked first; a server that refuses it for its
  // version is asked again allowing 1.3, and that choice is kept for it for the run
  // (FtpTlsChoice).
  // With a `bound` above 0 each try ends within it (a lane's log-in must not hold a Stop).
  static std::variant<std::unique_ptr<FtpClient>, ConnectError> connect(const FtpEndpoint& ep,
                                                                        std::chrono::milliseconds bound = {});

  // Closes the socket without QUIT.
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Sends the commands in order in one exchange and answers each one's final reply. A
  // refused command does not stop the ones after it; only a lost connection is an error.
  Result<std::vector<FtpReply>> commands(const std::vector<std::string>& cmds);
  Result<FtpReply> command(const std::string& cmd);

  // The listing of `folder`, which the caller has just entered: MLSD when the server
  // announced MLST at log-in, else (or when it refuses MLSD, after entering `folder` again)
  // LIST without an argument; the reply's data goes to `sink` as it arrives.
  // A listing the server refuses fails as path_rejected, one past kMaxListing as too_large;
  // one that breaks off fails with the cause.
  // With `long_form` it is LIST even where MLSD is there (LIST shows links as links).
  using ListSink = std::function<void(std::string_view)>;
  Status list(const std::string& folder, const ListSink& sink, bool long_form = false);
  // Whether listings come by MLSD.
  bool lists_by_mlsd() const { return mlsd_; }


  // Sends QUIT and lets the connection go; the outcome is ignored.
  void quit();

  // STOR (or APPE) `path` fed by `read` until it answers 0; a failed read aborts with its
  // error. A `rest` above 0 sends REST immediately before STOR; a refused REST fails as
  // resume_refused, with a text starting with kRestRefused, and nothing is stored.
  using ReadFn = std::function<Result<size_t>(char* buf, size_t len)>;
  Status store(const std::string& path, const ReadFn& read, bool append = false, uint64_t rest = 0);
  // RETR `path` (from `offset`) into `write`; a failed write aborts with its error.
  using WriteFn = std::function<Status(const char* data, size_t len)>;
  Status retrieve(const std::string& path, const WriteFn& write, uint64_t offset = 0);

  // While set, a transfer ends within about a second of `stop` failing, whatever the server
  // does (one that stalls included), and fails with its error.
  using StopFn = std::function<Status()>;
  void watch_stop(StopFn stop) { stop_ = std::move(stop); }
  // Each operation from now on ends within `bound` (0: only the idle limits), connecting and
  // logging in again included: a clean-up after a Stop must not hold the Stop.
  void limit_operations(std::chrono::milliseconds bound) { bound_ = bound; }

  // The code of the last final reply of the last exchange (0 when none came).
  int last_reply_code() const;
  // The last transfer failed on its data connection: setting it up failed (PASV or EPSV
  // refused or answered oddly, its port not reached), or the server answered PASV, no byte
  // went over the data connection, and no refusal other than 425 or 426 came.
  bool data_connection_failed() const { return data_failed_; }

  bool secure() const { return ep_.security != FtpSecurity::None; }
  // Where and as whom it logged in.
  const FtpEndpoint& endpoint() const { return ep_; }
  // TLS 1.3 may be in use, with a libcurl that can lose the end of an upload under it.
  bool tls13_allowed() const { return tls13_risk_; }
  // The server closed the last transfer's TLS data connection on its own before it was closed
  // here: it had read all of an upload, to the close_notify after it.
  bool data_end_seen() const { return data_end_seen_; }
  // FTPS data connections that resumed the control connection's TLS session, and those that
  // made a full handshake (0 and 0 over plain FTP).
  uint64_t data_tls_resumed() const;
  uint64_t data_tls_full() const;
  // Control connections libcurl has opened so far (1 while the first one is kept).
  uint64_t connections_opened() const { return connections_opened_; }

 private:
  FtpClient(FtpEndpoint ep, bool allow_tls13);
  struct Attempt {
    std::variant<std::unique_ptr<FtpClient>, ConnectError> outcome;
    bool version_refused;  // a TLS protocol-version alert ended the handshake
  };
  static Attempt connect_once(const FtpEndpoint& ep, bool allow_tls13, std::chrono::milliseconds bound);
  void prepare();
  struct Performed {
    int code;  // CURLcode
    std::string text;
  };
  Performed perform();
  std::string url_for(const std::string& path) const;
  Status list_with(const char* command, const ListSink& sink);
  void read_features();
  // After a failed transfer libcurl may have sent a command before reading the reply of the
  // one before it (7.88 starts the data connection's TLS before STOR and, when that breaks,
  // sends PASV again), so every later reply would answer the command before it. The
  // connection is closed: the next operation logs in on a new one.
  void drop_control();
  // The text of a failed transfer: libcurl's, with the server's own refusal line in it, and
  // naming the data connection when that failed. No prefix: the answer's edge puts its one.
  std::string failure_text(int code, const std::string& text) const;
  // libcurl's text of a failure in words where the TLS layer or the socket tells more.
  std::string in_words(int code, const std::string& text) const;
  void note_data_failure(int code);

  FtpEndpoint ep_;
  void* curl_ = nullptr;   // CURL*
  void* multi_ = nullptr;  // CURLM*: drives each transfer and keeps the control connection between them
  std::string base_url_;
  char errbuf_[256] = {};
  std::vector<std::string> reply_lines_;
  uint64_t connections_opened_ = 0;
  bool mlsd_ = false;  // FEAT announced MLST (or MLSD) and MLSD has not been refused
  bool tls13_risk_ = false;
  bool data_failed_ = false;
  std::unique_ptr<FtpTls> tls_;  // FTPS only
  std::set<int> sockets_;       // open sockets of the handle (control and data)
  std::set<int> data_sockets_;  // those of them that are data connections
  bool data_socket_next_ = false;  // a passive reply came: the next socket is a data connection
  std::deque<std::string> awaiting_;  // commands sent on this control connection, not yet answered
  int passive_reply_ = 0;     // the code that answered PASV or EPSV last in this exchange (0: none)
  int refusal_ = 0;           // the last code of 400 or above in this exchange
  bool passive_refused_ = false;  // it answered PASV or EPSV
  bool data_end_seen_ = false;
  bool stopping_ = false;          // the caller's stop ended the transfer: nothing is waited for
  StopFn stop_;
  std::optional<Err> stopped_;  // what the stop failed with
  std::chrono::milliseconds bound_{0};
  friend int ftp_progress_cb(void*, int64_t, int64_t, int64_t, int64_t);
  friend size_t ftp_header_cb(char*, size_t, size_t, void*);
  friend int ftp_open_socket(void*, int, int, int);
  friend void ftp_command_sent(void*, const char*, size_t);
  friend int ftp_close_socket(void*, int);
};

// The most text a listing may hold.
inline constexpr size_t kMaxListing = size_t{64} << 20;

inline constexpr const char* kRestRefused = "REST refused: ";

// True when the text holds CR, LF or NUL, which must never reach a server's command line.
bool has_line_break_or_nul(const std::string& s);
// True for a line that ends a reply: three digits and a space.
bool is_final_reply(const std::string& line);

}  // namespace lf::transfer
