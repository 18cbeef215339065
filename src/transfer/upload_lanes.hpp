// The lanes of a folder's upload batch and the files they share (upload_batch).
// Invariant: each job is held by one lane at a time; a job a lane hands back goes to the front
// and is taken again, its attempts kept; lane 0 stays while another lane holds a job that may
// come back, so no file is left behind when the lanes end; the first status that fails ends
// the taking for every lane.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "transfer/remote_session.hpp"

namespace lf::transfer {

// One session carrying files. Lane 0 is over the held connection (its session dropped on a
// failure and opened again, the connection replaced on reconnect); the others were opened
// for the batch by open_lane, each used by one thread only, and end with it.
struct Lane {
  size_t index = 0;
  std::unique_ptr<RemoteSession> session;
};

// One file of the batch and where its attempts stand, so that another lane can go on with it.
struct FileJob {
  std::string local, rel, remote_path;
  int attempt = 1;
  std::optional<bool> stood_before;
  bool sent_part = false;  // an attempt has begun writing the remote file
  int data_failures = 0;   // attempts in a row whose data connection failed
  bool moved = false;      // handed over by a lane that closed: its next attempt needs no reconnect
};

class LaneQueue {
 public:
  explicit LaneQueue(std::deque<FileJob> jobs) : jobs_(std::move(jobs)) {}

  // The next job for `lane`, or nothing when there is none left for it or `stopped` answers true.
  std::optional<FileJob> take(size_t lane, const std::function<bool()>& stopped);
  // `lane` is done with its job: `st` fails when it ends the batch; `handed` is a job it gives
  // back (it closes). True for the first job handed back.
  bool ended(size_t lane, const Status& st, std::optional<FileJob> handed);
  // The first status that failed.
  std::optional<Status> halted() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<FileJob> jobs_;
  size_t held_elsewhere_ = 0;  // jobs held by lanes other than 0
  size_t handed_ = 0;
  std::optional<Status> halted_;
};

}  // namespace lf::transfer
