// Stores files over an SFTP channel of its own, its writes pipelined as OpenSSH's client sends
// them: a write goes out whenever the channel's window has room and the server's answers are
// read as they come. libssh2 1.10's own writes wait for an answer after each window's worth,
// which keeps a server with a small window (dropbear's 24 KiB) idle half the time.
//
// The channel is shared by several threads at once (the upload batch's lanes): each request
// gets an id, one caller at a time pumps the channel (the only one touching libssh2) while the
// others wait for their own answers, and a bound holds the files and the write bytes in flight.
// A refused request fails only its own caller; a lost channel or a Stop fails every one.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "transfer/remote_session.hpp"
#include "transfer/ssh_session.hpp"

namespace lf::transfer {

// The name of an SFTP status code, or null for one it does not know.
const char* sftp_status_name(unsigned long code);

// The most bytes of writes a store leaves unanswered, from the shortest open seen (one round
// trip): enough to cover it, within bounds that keep libssh2's work per call low on loopback.
size_t sftp_store_window(double rtt_secs);

// One entry of an SFTP folder listing from the wire's attribute flags and values, its name in
// the shown form (bytes that are not UTF-8 stand as private-use characters that lead back to
// them); nothing for "." and "..".
std::optional<FileEntry> sftp_listed_entry(std::string name, unsigned long flags, unsigned long permissions,
                                           uint64_t size, uint64_t mtime);

class SftpWriter {
 public:
  // Files open for writing at once (as many as the batch's lanes at the most simultaneous
  // transfers, two files each, so the lane count is what bounds them), and write bytes
  // unanswered over all of them.
  static constexpr size_t kFilesInFlight = 20;
  static constexpr size_t kBytesInFlight = 8 << 20;

  // Starts the channel and its SFTP session (version 3).
  static Result<std::shared_ptr<SftpWriter>> open(SshSession& ssh);
  // Ends the channel in order.
  ~SftpWriter();
  SftpWriter(const SftpWriter&) = delete;
  SftpWriter& operator=(const SftpWriter&) = delete;

  // As RemoteSession::store, for the path's own bytes. A status the server answered fails as
  // refused (with libssh2's wording), a Stop as cancelled, anything else as network.
  TransferStatus store(const std::string& path, uint64_t offset, const RemoteSession::ReadFn& read);

  // One request (its type, and what follows the id), and the server's answer to it.
  struct Answer {
    int type = 0;
    std::string body;  // after the id
  };
  Result<Answer> call(int type, const std::string& payload);
  // Requests of one type sent all at once, and each one's answer in their order.
  std::vector<Result<Answer>> calls(int type, const std::vector<std::string>& payloads);

  // Whether the server's version answer offers this extension ("posix-rename@openssh.com").
  bool offers(const std::string& extension) const { return extensions_.count(extension) > 0; }
  // The channel failed (or a Stop cut it): every later request fails at once.
  bool broken();

 private:
  SftpWriter(SshSession& ssh, _LIBSSH2_CHANNEL* ch, int wake_fd) : ssh_(ssh), ch_(ch), wake_fd_(wake_fd) {}
  // What a store's writes came to, kept by the pump as their answers arrive.
  struct FileWrites {
    size_t unanswered = 0;  // data bytes
    std::optional<Err> failure;
  };
  struct Slot {
    uint64_t end = 0;             // where the request ends in the stream
    FileWrites* file = nullptr;   // a write's store; its answer is checked by the pump
    size_t bytes = 0;             // a write's data bytes
    bool orphan = false;          // nobody waits for the answer any more
    bool done = false;
    int type = 0;
    std::string body;
  };
  using Lock = std::unique_lock<std::mutex>;

  // `packet` holds its length and id as placeholders (from `begin_packet`); both are set here.
  uint32_t enqueue(Lock&, const std::string& packet);
  // The same for a request framed in place at `out_`'s end from `base` on.
  uint32_t commit(Lock&, size_t base, FileWrites* file = nullptr, size_t bytes = 0);
  static std::string begin_packet(int type);
  // Pumps (or waits for the one pumping) until `done`; fails when the channel does.
  Status wait_until(Lock& lk, const std::function<bool()>& done);
  Status pump_round(Lock& lk);
  // One whole packet out while the channel starts, waiting as needed.
  Status send_now(const std::string& packet);
  Result<Answer> receive_now();
  // Moves what the channel holds into the inbox without waiting.
  Status pull(bool& got);
  bool take(uint32_t& id, Answer& a);
  void dispatch(uint32_t id, Answer&& a);
  Err failure() const;
  size_t unsent() const { return out_.size() - out_sent_; }

  SshSession& ssh_;
  _LIBSSH2_CHANNEL* ch_;
  int wake_fd_;
  std::set<std::string> extensions_;

  std::mutex m_;
  std::condition_variable cv_;
  std::optional<Err> failed_;
  bool pumping_ = false;
  bool in_poll_ = false;
  uint32_t next_id_ = 1;
  std::map<uint32_t, Slot> pending_;  // by id: the oldest sent first
  size_t bytes_in_flight_ = 0;
  size_t files_open_ = 0;
  double rtt_secs_ = 1e9;
  std::string inbox_;
  std::string out_;         // whole requests not yet wholly sent
  size_t out_sent_ = 0;     // of `out_`
  uint64_t streamed_ = 0;   // bytes of requests queued before `out_`'s first
  bool in_packet_ = false;  // libssh2 holds part of a packet: it is called again with the same bytes
  bool wrote_ = false;      // the last round sent bytes
  size_t window_max_ = 0;   // the server's whole window, as the largest seen
  std::chrono::steady_clock::time_point idle_from_;
};

}  // namespace lf::transfer
